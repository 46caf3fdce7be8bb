#pragma once
// The commands over the storage subsystem's managed records: the watch heartbeat, the upload
// pulse and the transfer board.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

namespace fl::app {

void start_watch_heartbeat(AppContext& app, shell::Invocation& call);
void stop_watch_heartbeat(AppContext& app, shell::Invocation& call);
void start_upload_pulse(AppContext& app, shell::Invocation& call);
void stop_upload_pulse(AppContext& app, shell::Invocation& call);
void transfer_sync(AppContext& app, shell::Invocation& call);
void transfer_board_snapshot(AppContext& app, shell::Invocation& call);

// Registers WatchHeartbeatState, UploadPulseState and StayAwake, in that order.
void register_transfer_records(AppContext& app);

}  // namespace fl::app
