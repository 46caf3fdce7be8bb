#pragma once
// A shell plug-in: a family of operations that pages call as "{name}.{operation}". A plug-in
// is a platform-neutral core; anything that needs the desktop (a dialog box, a notification)
// goes through a small backend interface the GTK side or a test provides.
#include "shell/invocation.hpp"

#include <string_view>

namespace fl::shell {

class Shell;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once the shell exists, on the main thread, before any call.
    virtual void attach(Shell&) {}
    // Handles call.command ("{name}.{operation}") after the grant check. Answers through
    // call.responder (now or later, from any thread) and returns true, or returns false when
    // the operation is not one of this plug-in's.
    virtual bool handle(Invocation& call, Shell& shell) = 0;
};

// A registered slot with no operations yet: every call fails as an unknown command.
class EmptyPlugin final : public Plugin {
public:
    explicit EmptyPlugin(std::string_view plugin_name) : name_(plugin_name) {}
    std::string_view name() const override { return name_; }
    bool handle(Invocation&, Shell&) override { return false; }

private:
    std::string_view name_;
};

}  // namespace fl::shell
