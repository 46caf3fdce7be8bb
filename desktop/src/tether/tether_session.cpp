/*
 * Takes starts and stops through the runtime's queue, one whole operation after another, and keeps
 * the running session in the shared TetherState. A start is checked on the blocking pool, ends the
 * old session, lets it settle on a timer, and returns to the pool to set up FTP or the USB tool.
 * Its context travels through these steps in StartCall. Each path has to end with one answer and
 * then one done, because a lost done would hold up all later starts and stops.
 */
#include "tether/tether_session.hpp"

#include "tether/direct_ethernet.hpp"
#include "tether/ftp_server.hpp"
#include "tether/interfaces.hpp"
#include "tether/text_lines.hpp"
#include "tether/usb_tool.hpp"

#include <fmt/format.h>

#include <system_error>

namespace fl::tether {

namespace {

using namespace std::chrono_literals;
using Done = TetherRuntime::Done;

// 24 pauses of 125 ms make 3 seconds, plus the time the lookups take.
constexpr int kAddressAttempts = 24;
constexpr auto kAddressPause = 125ms;
constexpr auto kStopSettle = 150ms;

// "/a//b/" iterates as "/", "a", "b" and an empty last part, and comes out as a and b. A ".." is
// kept and nothing is looked up on disk, so two links to one folder count as different.
std::vector<std::string> folder_components(const std::filesystem::path& folder) {
    std::vector<std::string> parts;
    for (const auto& part : folder) {
        const auto text = part.string();
        if (text.empty() || text == "." || text == "/") continue;
        parts.push_back(text);
    }
    return parts;
}

std::expected<TetherSession, std::string> candidate_session(const TetherStartRequest& request) {
    if (trim_blanks(request.folder).empty()) return std::unexpected("Choose a folder for photos from the camera");
    if (!request.folder.starts_with('/')) return std::unexpected("The tether folder must be an absolute path");
    const std::filesystem::path folder{request.folder};
    // Refused before create_directories, so that no folder is made at a place reached through
    // "..".
    for (const auto& part : folder)
        if (part == "..") return std::unexpected("Invalid tether folder");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("Could not create the tether folder: {}", error.message()));
    const auto status = std::filesystem::status(folder, error);
    if (error) return std::unexpected(fmt::format("Could not read the tether folder: {}", error.message()));
    if (!std::filesystem::is_directory(status)) return std::unexpected("The tether path must be a folder");

    TetherSession session;
    session.folder = folder;
    session.user_name = std::string{trim_blanks(request.username)};
    // The user name loses its outer blanks, while the password is taken exactly as given.
    session.password = request.password;
    session.mode = normalise_tether_mode(request.mode);
    session.port = request.port;
    session.delete_from_card = request.delete_from_card;
    // USB mode uses no login or port, so empty ones pass there.
    if (session.mode != TetherMode::Usb) {
        if (session.user_name.empty()) return std::unexpected("Enter an FTP username for the camera");
        if (session.password.empty()) return std::unexpected("Enter an FTP password for the camera");
        if (session.port == 0) return std::unexpected("Choose an FTP port");
    }
    return session;
}

// A changed port or user name counts as a new session in USB mode too. The host and camera
// addresses are not compared, because a candidate has not been given any yet.
bool same_settings(const TetherSession& running, const TetherSession& wanted) {
    return same_folder(running.folder, wanted.folder) && running.port == wanted.port &&
           running.user_name == wanted.user_name && running.password == wanted.password &&
           running.mode == wanted.mode && running.delete_from_card == wanted.delete_from_card;
}

void reset_status(TetherState& state, std::string camera_state, std::optional<std::string> detail) {
    state.received_count.store(0);
    state.last_file_name.set(std::nullopt);
    state.camera_name.set(std::nullopt);
    state.camera_state.set(std::move(camera_state));
    state.detail.set(std::move(detail));
}

// Up to 24 looks 125 ms apart; the start goes on either way.
void wait_for_link_address(const TetherServices& services, const DirectLink& link) {
    const auto wanted = asio::ip::address_v4(link.host_address);
    for (int attempt = 0; attempt < kAddressAttempts; ++attempt) {
        if (const auto found = interface_ipv4(*services.runner, link.device)) {
            const auto text = trim_blanks(*found);
            std::error_code error;
            const auto parsed = asio::ip::make_address_v4(std::string{text}, error);
            // A missing, unreadable or different address means another look after the pause.
            // Fifteen characters is the longest dotted IPv4 text, as in 255.255.255.255.
            if (text.size() <= 15 && !error && parsed == wanted) return;
        }
        services.clock->sleep_for(kAddressPause);
    }
}

std::string bind_failure(std::uint16_t port, const std::error_code& error) {
    if (port < 1024)
        return fmt::format("Could not listen on port {} ({}). macOS blocks ports below 1024. Use 2121 in the camera FTP "
                           "port setting.",
                           port, error.message());
    return fmt::format(
        "Could not start the local FTP server on port {} ({}). Pick another port if this one is already in use.", port,
        error.message());
}

std::expected<void, std::string> start_ftp_session(const TetherServices& services, TetherSession session) {
    TetherState& state = *services.state;
    // Bound first because this step can fail: on an error no server has been started and no
    // session stored.
    auto listener = bind_ftp_listener(state.runtime.io(), asio::ip::address_v4::any(), session.port);
    if (!listener) return std::unexpected(bind_failure(session.port, listener.error()));

    FtpServerConfig config{session.folder, session.user_name, session.password,
                           session.mode == TetherMode::DirectEthernet ? FtpMode::DirectEthernet : FtpMode::SameNetwork,
                           session.host_address, services.ftp_limits};
    session.stop = platform::StopSender{};
    // The receiver is taken before the session, with the sending side in it, moves into the state.
    // From then on, stop_tether_session reaches this server through the stored session.
    FtpServer::start(state.runtime.io(), std::move(*listener),
                     FtpServerContext{std::move(config), services.state, services.events.get(), services.clock},
                     session.stop.receiver());
    reset_status(state, "", std::nullopt);
    state.session.set(std::move(session));
    return {};
}

std::expected<void, std::string> start_usb_session(const TetherServices& services, TetherSession session) {
    TetherState& state = *services.state;
    reset_status(state, "waiting", "Waiting for a camera. Not ready to shoot yet.");
    // fetch_add returns the old count, so 1 is added to get the new one: from 4, the tool is given
    // 5. A later stop moves the count to 6, so 5 no longer matches.
    const auto generation = state.generation.fetch_add(1) + 1;
    // The start time is set only while it is 0; a time already there is kept and passed to the
    // tool.
    std::uint64_t expected = 0;
    state.session_start.compare_exchange_strong(expected, static_cast<std::uint64_t>(services.clock->unix_seconds()));
    const UsbToolStart start{services.executable, session.folder, session.delete_from_card, state.session_start.load(),
                             generation};
    auto tool = start_usb_tool(start, {services.state, services.events, services.clock});
    if (!tool) {
        // Otherwise the next start would take every shot since this failed one as new.
        state.session_start.store(0);
        return std::unexpected(tool.error());
    }
    session.usb_tool = std::move(*tool);
    session.stop = platform::StopSender{};
    state.session.set(std::move(session));
    return {};
}

std::expected<void, std::string> start_fresh(const TetherServices& services, TetherSession session,
                                             const std::optional<std::string>& ethernet_service) {
    if (session.mode == TetherMode::Usb) return start_usb_session(services, std::move(session));
    if (session.mode == TetherMode::DirectEthernet) {
        auto link = setup_direct_ethernet(*services.runner, ethernet_service);
        if (!link) return std::unexpected(link.error());
        // Needed before start_ftp_session, which copies the host address into the server's
        // configuration.
        session.host_address = link->host_address;
        session.camera_address = link->camera_address;
        wait_for_link_address(services, *link);
    }
    return start_ftp_session(services, std::move(session));
}

// Takes the running session out and ends it; `then` runs once it is released, 150 ms later.
void stop_tether_session(const TetherServices& services, Done then) {
    TetherState& state = *services.state;
    auto running = state.session.with([](std::optional<TetherSession>& session) {
        // Moving from an optional leaves it engaged with a moved-from session, so the reset is
        // what marks that none is running.
        std::optional<TetherSession> taken = std::move(session);
        session.reset();
        return taken;
    });
    if (!running) return then();
    state.generation.fetch_add(1);
    state.session_start.store(0);
    state.camera_name.set(std::nullopt);
    state.camera_state.set("");
    state.detail.set(std::nullopt);
    running->stop.request_stop();
    if (running->usb_tool) running->usb_tool->kill_and_reap();
    // The timer's callback is a std::function, which needs a copyable callable, so the session
    // sits behind a shared pointer. The reset below releases it before then runs, even if a copy
    // of the callback still exists.
    auto held = std::make_shared<std::optional<TetherSession>>(std::move(running));
    state.runtime.after(kStopSettle, [held, then = std::move(then)] {
        held->reset();
        then();
    });
}

void answer_status(const TetherServices& services, const TetherAnswer& answer, Done done) {
    // The snapshot is given the process runner, so it is taken on the pool. The answer goes out
    // before done, which keeps the next queued operation from starting ahead of it.
    services.state->runtime.blocking([services, answer, done = std::move(done)] {
        answer(tether_status_snapshot(*services.state, *services.runner));
        done();
    });
}

// One start on its way through the serialised steps: what it reaches, where its answer goes and
// how it lets the next start or stop run.
struct StartCall {
    TetherServices services;
    TetherAnswer answer;
    Done done;

    void fail(std::string text) const {
        answer(std::unexpected(std::move(text)));
        done();
    }
};

// After the replaced session has gone: sets up and starts the new one (blocking pool).
void finish_start(const StartCall& call, TetherSession wanted, const std::optional<std::string>& ethernet_service) {
    if (auto started = start_fresh(call.services, std::move(wanted), ethernet_service); !started)
        return call.fail(started.error());
    answer_status(call.services, call.answer, call.done);
}

// Checks the request, answers a running session of the same settings as it is, and otherwise
// stops the running session first (blocking pool).
void begin_start(const StartCall& call, const TetherStartRequest& request) {
    // Checked before anything is stopped, so a bad request leaves the running session as it was.
    // After the stop below, a start that fails leaves no session at all.
    auto candidate = candidate_session(request);
    if (!candidate) return call.fail(candidate.error());
    const bool unchanged = call.services.state->session.with([&](const std::optional<TetherSession>& running) {
        return running && same_settings(*running, *candidate);
    });
    if (unchanged) return answer_status(call.services, call.answer, call.done);
    auto wanted = std::make_shared<TetherSession>(std::move(*candidate));
    stop_tether_session(call.services, [call, wanted, service = request.ethernet_service] {
        // After a stop this runs on the io thread, which also serves the camera's FTP. The set-up
        // can block for 3 seconds or more while it waits for an address, so it goes back to the
        // pool.
        call.services.state->runtime.blocking([call, wanted, service] { finish_start(call, std::move(*wanted), service); });
    });
}

}  // namespace

TetherMode normalise_tether_mode(std::string_view mode) {
    if (mode == "usb") return TetherMode::Usb;
    if (mode == "direct_ethernet") return TetherMode::DirectEthernet;
    return TetherMode::SameNetwork;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    // folder_components drops the root, so "/a/b" and "a/b" give the same parts; the first test
    // tells them apart.
    return a.is_absolute() == b.is_absolute() && folder_components(a) == folder_components(b);
}

void start_tether_ftp(const TetherServices& services, TetherStartRequest request, TetherAnswer answer) {
    services.state->runtime.serialised([services, request = std::move(request), answer = std::move(answer)](Done done) {
        // The operation returns as soon as the work is posted. As done travels in StartCall, the
        // queue stays busy until the start has been answered.
        services.state->runtime.blocking(
            [call = StartCall{services, answer, std::move(done)}, request] { begin_start(call, request); });
    });
}

void stop_tether_ftp(const TetherServices& services, TetherAnswer answer) {
    services.state->runtime.serialised([services, answer = std::move(answer)](Done done) {
        // Without a running session this skips the 150 ms wait and still answers with the status.
        stop_tether_session(services, [services, answer, done] { answer_status(services, answer, done); });
    });
}

}  // namespace fl::tether
