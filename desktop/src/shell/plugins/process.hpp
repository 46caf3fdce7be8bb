#pragma once
// The process plug-in: restart (granted to the windows) and exit (refused by the grants, but
// the operation exists).
#include "shell/plugin.hpp"

namespace fl::shell::plugins {

class ProcessPlugin final : public Plugin {
public:
    std::string_view name() const override { return "process"; }
    bool handle(Invocation& call, Shell& shell) override;
};

}  // namespace fl::shell::plugins
