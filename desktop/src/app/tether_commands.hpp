#pragma once
// The dispatcher's six tether rows: each builds what the tether commands reach from the
// application (its TetherState, events, clock and executable) and hands the call on.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

namespace fl::app {

void start_tether_ftp(AppContext& app, shell::Invocation& call);
void stop_tether_ftp(AppContext& app, shell::Invocation& call);
void tether_ftp_status(AppContext& app, shell::Invocation& call);
void list_tether_interfaces(AppContext& app, shell::Invocation& call);
void set_tether_stage(AppContext& app, shell::Invocation& call);
void set_tether_preview(AppContext& app, shell::Invocation& call);

}  // namespace fl::app
