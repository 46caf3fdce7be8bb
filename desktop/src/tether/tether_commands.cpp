/*
 * Turns decoded calls from the page into calls on the tether controller, and their results into
 * answers. A start or stop hands over a callback that holds the responder, so the command can
 * return before the answer is given. The status, interface, stage and preview commands work out
 * their result on the calling thread and answer before they return. A bad argument is answered at
 * once and nothing is started.
 */
#include "tether/tether_commands.hpp"

#include "shell/args.hpp"
#include "tether/interfaces.hpp"
#include "tether/tether_windows.hpp"

namespace fl::tether {

namespace {

// Records go to the page in their declared key order.
shell::Json as_page_json(const nlohmann::ordered_json& record) { return shell::Json::parse(record.dump()); }

// The responder is captured by value because the answer may come on a tether thread after the
// command has returned.
TetherAnswer answer_through(const shell::Responder& responder) {
    return [responder](std::expected<nlohmann::ordered_json, std::string> result) {
        if (result) responder.ok(as_page_json(*result));
        else responder.fail(std::move(result.error()));
    };
}

void answer_void(const shell::Responder& responder, std::expected<void, std::string> result) {
    if (result) responder.ok();
    else responder.fail(std::move(result.error()));
}

// Stops at the first argument that fails, in the order they are read here, so the page hears of
// one fault at a time. What the values mean, such as an empty folder or port 0, is left to
// start_tether_ftp.
std::expected<TetherStartRequest, std::string> read_start(const shell::Invocation& call) {
    TetherStartRequest request;
    auto folder = shell::required_arg<std::string>(call, "folder");
    if (!folder) return std::unexpected(folder.error());
    auto port = shell::required_arg<std::uint16_t>(call, "port");
    if (!port) return std::unexpected(port.error());
    auto username = shell::required_arg<std::string>(call, "username");
    if (!username) return std::unexpected(username.error());
    auto password = shell::required_arg<std::string>(call, "password");
    if (!password) return std::unexpected(password.error());
    auto mode = shell::required_arg<std::string>(call, "mode");
    if (!mode) return std::unexpected(mode.error());
    auto service = shell::optional_arg<std::string>(call, "ethernetService");
    if (!service) return std::unexpected(service.error());
    // An absent deleteFromCard is no error: it ends as false below, so deleting has to be asked
    // for.
    auto remove = shell::optional_arg<bool>(call, "deleteFromCard");
    if (!remove) return std::unexpected(remove.error());
    return TetherStartRequest{std::move(*folder), *port,           std::move(*username), std::move(*password),
                              std::move(*mode),   std::move(*service), remove->value_or(false)};
}

}  // namespace

void start_tether_ftp_command(const TetherServices& services, shell::Invocation& call) {
    auto request = read_start(call);
    if (!request) return call.responder.fail(request.error());
    start_tether_ftp(services, std::move(*request), answer_through(call.responder));
}

void stop_tether_ftp_command(const TetherServices& services, shell::Invocation& call) {
    stop_tether_ftp(services, answer_through(call.responder));
}

void tether_ftp_status_command(const TetherServices& services, shell::Invocation& call) {
    call.responder.ok(as_page_json(tether_status_snapshot(*services.state, *services.runner)));
}

void list_tether_interfaces_command(platform::ProcessRunner& runner, shell::Invocation& call) {
    call.responder.ok(as_page_json(to_json(discover_tether_interfaces(runner))));
}

void set_tether_stage_command(shell::Shell& shell, shell::Invocation& call) {
    auto open = shell::required_arg<bool>(call, "open");
    if (!open) return call.responder.fail(open.error());
    answer_void(call.responder, set_tether_stage(shell, *open));
}

void set_tether_preview_command(shell::Shell& shell, shell::Invocation& call) {
    auto open = shell::required_arg<bool>(call, "open");
    if (!open) return call.responder.fail(open.error());
    answer_void(call.responder, set_tether_preview(shell, *open));
}

}  // namespace fl::tether
