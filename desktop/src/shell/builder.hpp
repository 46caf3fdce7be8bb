#pragma once
// What start-up hands the shell: plug-ins in registration order, the one-time setup hook and
// the command handler. A backend (gtk::run, fake::FakeShell) turns it into a running shell.
#include "shell/invocation.hpp"
#include "shell/plugin.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fl::shell {

class Shell;

using SetupHook = std::function<std::expected<void, std::string>(Shell&)>;
// Opens an https link a page of an app window followed; main thread.
using LinkOpener = std::function<void(const std::string& url)>;

class ShellBuilder {
public:
    ShellBuilder& plugin(std::unique_ptr<Plugin> plugin) {
        plugins_.push_back(std::move(plugin));
        return *this;
    }
    // Runs once on the main thread after the loop exists and before it handles any event. An
    // error fails the shell's build step.
    ShellBuilder& setup(SetupHook hook) {
        setup_ = std::move(hook);
        return *this;
    }
    ShellBuilder& command_handler(CommandHandler handler) {
        handler_ = std::move(handler);
        return *this;
    }

    ShellBuilder& link_opener(LinkOpener opener) {
        link_opener_ = std::move(opener);
        return *this;
    }

    std::vector<std::unique_ptr<Plugin>> take_plugins() { return std::move(plugins_); }
    SetupHook take_setup() { return std::move(setup_); }
    CommandHandler take_command_handler() { return std::move(handler_); }
    LinkOpener take_link_opener() { return std::move(link_opener_); }

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    CommandHandler handler_;
    LinkOpener link_opener_;
};

}  // namespace fl::shell
