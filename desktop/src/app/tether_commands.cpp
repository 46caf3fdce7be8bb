#include "app/tether_commands.hpp"

#include "tether/tether_commands.hpp"

namespace fl::app {

namespace {

// The record registered at setup; held through shared_from_this() so that the tasks of a session
// do not put off the shell's release of its handle.
tether::TetherServices tether_services(AppContext& app) {
    auto handle = app.shell->state().get<tether::TetherState>();
    if (!handle) throw std::runtime_error("the tether state is not registered");
    return {handle->shared_from_this(), app.events, &platform::system_process_runner(), &app.clock, app.executable, {}};
}

}  // namespace

void start_tether_ftp(AppContext& app, shell::Invocation& call) {
    tether::start_tether_ftp_command(tether_services(app), call);
}

void stop_tether_ftp(AppContext& app, shell::Invocation& call) {
    tether::stop_tether_ftp_command(tether_services(app), call);
}

void tether_ftp_status(AppContext& app, shell::Invocation& call) {
    tether::tether_ftp_status_command(tether_services(app), call);
}

void list_tether_interfaces(AppContext&, shell::Invocation& call) {
    tether::list_tether_interfaces_command(platform::system_process_runner(), call);
}

void set_tether_stage(AppContext& app, shell::Invocation& call) { tether::set_tether_stage_command(*app.shell, call); }

void set_tether_preview(AppContext& app, shell::Invocation& call) {
    tether::set_tether_preview_command(*app.shell, call);
}

}  // namespace fl::app
