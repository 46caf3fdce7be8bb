/*
 * Builds the JSON status of the tether from the shared record. The session's fields are first
 * copied under its lock into a plain view, so interface discovery runs without that lock. The
 * other fields are read at later moments, so the result is not one atomic picture of the whole
 * state.
 */
#include "tether/ftp_paths.hpp"
#include "tether/interfaces.hpp"
#include "tether/tether_session.hpp"

#include <fmt/format.h>

namespace fl::tether {

namespace {

using Json = nlohmann::ordered_json;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json dotted(const std::optional<Ipv4Bytes>& address) {
    if (!address) return nullptr;
    return fmt::format("{}.{}.{}.{}", (*address)[0], (*address)[1], (*address)[2], (*address)[3]);
}

struct SessionView {
    bool running = false;
    std::uint16_t port = 0;
    std::string folder, mode, username;
    TetherMode kind = TetherMode::SameNetwork;
    std::optional<Ipv4Bytes> host, camera;
};

}  // namespace

std::string_view tether_mode_name(TetherMode mode) {
    switch (mode) {
        case TetherMode::DirectEthernet: return "direct_ethernet";
        case TetherMode::Usb: return "usb";
        // Leaving the switch for the common return also gives a value outside the enumerators a
        // name.
        case TetherMode::SameNetwork: break;
    }
    return "same_network";
}

Json tether_status_snapshot(TetherState& state, platform::ProcessRunner& runner) {
    const SessionView view = state.session.with([](const std::optional<TetherSession>& session) {
        // Without a session the defaults stand: port 0 and empty texts, so "mode" is then empty
        // although kind holds SameNetwork.
        if (!session) return SessionView{};
        return SessionView{true,
                           session->port,
                           lossy_utf8(session->folder.string()),
                           std::string{tether_mode_name(session->mode)},
                           session->user_name,
                           session->mode,
                           session->host_address,
                           session->camera_address};
    });
    const std::string stored_state = state.camera_state.copy();

    std::string camera_state;
    Json host = nullptr;
    if (view.running) {
        // For USB the state is the word stored from the tool's status lines; the other modes
        // derive it from the number of logged-in sessions. With nothing running it stays empty,
        // whatever is stored.
        if (view.kind == TetherMode::Usb) camera_state = stored_state.empty() ? "waiting" : stored_state;
        else camera_state = state.logged_in_camera_sessions.load() > 0 ? "ready" : "waiting";
        host = dotted(view.host);
        // Only a direct Ethernet session falls back to this fixed address; in the other modes a
        // missing address stays null.
        if (host.is_null() && view.kind == TetherMode::DirectEthernet) host = "192.168.188.201";
    }
    const auto interfaces = to_json(discover_tether_interfaces(runner));
    const auto received = state.received_count.load();

    std::optional<std::string> last_file, camera_name, detail;
    {
        // All three are held together, in the order the header sets, so the copies belong to one
        // moment and cannot deadlock with a writer that keeps the same order.
        auto held_last = state.last_file_name.lock();
        auto held_name = state.camera_name.lock();
        auto held_detail = state.detail.lock();
        last_file = *held_last;
        camera_name = *held_name;
        detail = *held_detail;
    }
    // An ordered_json keeps the keys in the order written here.
    return Json{{"running", view.running},
                {"port", view.port},
                {"folder", view.folder},
                {"mode", view.mode},
                {"username", view.username},
                {"interfaces", interfaces},
                {"receivedCount", received},
                {"lastFileName", optional_text(last_file)},
                {"directHostIp", host},
                {"directCameraIp", dotted(view.camera)},
                {"cameraName", optional_text(camera_name)},
                {"detail", optional_text(detail)},
                {"cameraState", camera_state}};
}

}  // namespace fl::tether
