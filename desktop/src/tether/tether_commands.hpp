#pragma once
// The six tether commands of the web interface over a decoded call: arguments are read by their
// camelCase keys (a missing or mistyped one fails with the shell's argument text) and each call
// is answered exactly once, now or from the tether threads.
#include "shell/invocation.hpp"
#include "shell/shell.hpp"
#include "tether/tether_session.hpp"

namespace fl::tether {

void start_tether_ftp_command(const TetherServices& services, shell::Invocation& call);
void stop_tether_ftp_command(const TetherServices& services, shell::Invocation& call);
void tether_ftp_status_command(const TetherServices& services, shell::Invocation& call);
void list_tether_interfaces_command(platform::ProcessRunner& runner, shell::Invocation& call);
void set_tether_stage_command(shell::Shell& shell, shell::Invocation& call);
void set_tether_preview_command(shell::Shell& shell, shell::Invocation& call);

}  // namespace fl::tether
