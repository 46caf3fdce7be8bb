/*
 * Answers the restart and exit commands, then asks the shell to act; other commands are left
 * unanswered with false.
 */
#include "shell/plugins/process.hpp"

#include "shell/args.hpp"
#include "shell/shell.hpp"

#include <limits>

namespace fl::shell::plugins {

bool ProcessPlugin::handle(Invocation& call, Shell& shell) {
    if (call.command == "process.restart") {
        // Answered first, before the shell is asked to restart.
        call.responder.ok();
        shell.restart();
        return true;
    }
    if (call.command == "process.exit") {
        auto code = optional_arg<double>(call, "code");
        if (!code) return call.responder.fail(code.error()), true;
        call.responder.ok();
        // Without a code the exit status is 0.
        shell.exit(static_cast<int>(code->value_or(0)));
        return true;
    }
    return false;
}

}  // namespace fl::shell::plugins
