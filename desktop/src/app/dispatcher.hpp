#pragma once
// The command dispatcher: the 61 command names of the web interface, which of them answer on the
// main thread and which run as tasks on the async runtime, and the handler each one has so far.
// A name whose subsystem is not built yet has no handler and is reported as not handled, so the
// shell answers "Command {name} not found".
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

#include <array>
#include <string_view>

namespace fl::app {

// Sync: answered on the calling (main) thread. Async: a task on the io pool. Blocking: run on the
// runtime's bounded blocking pool and answered from there, for commands that wait on a child
// process or move whole files, which must not freeze the windows.
enum class Runs { Sync, Async, Blocking };

using CommandFn = void (*)(AppContext&, shell::Invocation&);

struct CommandEntry {
    std::string_view name;
    Runs runs;
    CommandFn handler;  // null: the subsystem that owns it is not built yet
};

// The table, in the handler's order.
const std::array<CommandEntry, 61>& command_table();

// The entry of exactly that name (case-sensitive, whole name), or null.
const CommandEntry* find_command(std::string_view name);

// The shell's command handler: true when handled (answered now or by a task later).
bool dispatch_command(AppContext& app, shell::Invocation& call);

}  // namespace fl::app
