/*
 * Starts and stops the Finder drive and keeps what runs in a RunningBridge inside the slot. A
 * start goes from checked arguments through start_drive to start_afresh, which builds the server
 * and state in a local value and moves it into the slot only once the Finder domain is added. A
 * stop takes that value out again, signals its threads and lets its destructor join them before
 * the domain is removed. The bridge state is shared by the server's routes and the background
 * loop, while the transfer board has just a weak hold on it.
 */
#include "app/finder_drive.hpp"

#include "app/finder_windows.hpp"
#include "bridge/asio.hpp"
#include "bridge/bridge_text.hpp"
#include "bridge/bridge_threads.hpp"
#include "bridge/bridge_token.hpp"
#include "bridge/connection_file.hpp"
#include "bridge/routes/bridge_router.hpp"
#include "finder/bridge_loop.hpp"
#include "finder/state_files.hpp"
#include "finder/upload_queue.hpp"
#include "net/url_checks.hpp"
#include "shell/args.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/transfer_board.hpp"

#include <filesystem>

namespace fl::app {

namespace {

constexpr std::string_view in_sidebar_text = "Ferry Lane is in the Finder sidebar.";
constexpr unsigned bridge_threads = 2;

// Errors are dropped because this runs while something is being taken down, and a file that is
// already gone is no error to remove.
void remove_connection_file(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder / bridge::kConnectionFileName, ignored);
}

// The transfer board reads the running drive's pending downloads with their last listed sizes,
// without waiting behind a start or stop: it holds the state only weakly.
void feed_pending_source(const std::shared_ptr<finder::FinderBridgeState>& state) {
    storage::set_finder_pending_source(
        [weak = std::weak_ptr<finder::FinderBridgeState>(state)]() -> std::optional<std::vector<storage::PendingDownload>> {
            const auto held = weak.lock();
            if (!held) return std::nullopt;
            // The paths are copied out before the sizes are read, so the two are never held
            // together. A path with no known size is reported with 0, and a state that has gone
            // gives no list at all, which differs from an empty one.
            const auto paths = held->pending.with([](const finder::PendingList& list) {
                return std::vector<std::string>(list.begin(), list.end());
            });
            std::vector<storage::PendingDownload> downloads;
            held->known_sizes.with([&](const auto& sizes) {
                for (const auto& path : paths) {
                    const auto found = sizes.find(path);
                    downloads.push_back({path, found == sizes.end() ? 0 : found->second});
                }
            });
            return downloads;
        });
}

// The places are copied into the signal closure, so it does not reach back into the drive. Without
// a resource folder the handle gets an empty path.
finder::FinderApp finder_app(FinderDrive& drive, ShellEvents& events) {
    const auto places = drive.helper_places;
    finder::FinderApp handle{events, places.resource_folder.value_or(std::filesystem::path{}),
                             [places] { finder::signal_working_set(places); }, nullptr};
    handle.windows = make_shell_window_tasks(drive.app);
    return handle;
}

std::expected<FinderDriveStatus, std::string> start_afresh(FinderDrive& drive, std::optional<RunningBridge>& slot,
                                                           storage::StorageSession session) {
    asio::io_context binding;
    auto listener = bridge::bind_bridge_listener(binding);
    if (!listener) return std::unexpected(listener.error());
    std::error_code port_error;
    // Read back from the bound socket, as the number is not known before the bind. It is used only
    // after the error check, since a failed query does not give a real port.
    const std::uint16_t port = listener->local_endpoint(port_error).port();
    if (port_error) return std::unexpected("Could not start the Finder connection: " + port_error.message());

    const auto folder = finder::support_folder();
    if (!folder) return std::unexpected("Could not save the Finder connection: " + folder.error());
    auto token = bridge::new_bridge_token();
    if (!token) return std::unexpected(token.error());
    if (auto written = bridge::write_connection_file(*folder, port, *token); !written)
        return std::unexpected(written.error());

    RunningBridge running;
    running.events = drive.app.events;
    running.port = port;
    finder::FinderBridgeState::Options options;
    // The token is moved only now, after the connection file has been written with it, so the file
    // and the state hold the same one.
    options.token = std::move(*token);
    options.support_dir = *folder;
    options.session = std::move(session);
    options.loaded = finder::load_state_files(*folder);
    options.pacer = storage::TransferPacer::create(drive.app.clock);
    // The state is given a reference to the events object. That object is held by a shared
    // pointer, so its address stays the same when the running value is later moved into the slot.
    running.state = finder::make_finder_bridge_state(finder_app(drive, *running.events), drive.app.clock,
                                                     std::move(options));
    // Runs before the server is made, so the first request already meets the restored uploads.
    finder::restore_staged_uploads(*running.state);
    running.server = std::make_unique<bridge::BridgeThreads>(
        std::move(*listener), std::make_shared<const bridge::BridgeRoutes>(bridge::finder_bridge_routes(running.state)),
        running.stop.receiver(), bridge::BridgeLimits{}, bridge_threads);

    // The pending source, the loop and the slot all wait for this to succeed, so a failure has
    // just the server and the connection file to undo.
    if (auto added = finder::add_finder_domain(drive.helper_places); !added) {
        running.stop.request_stop();
        remove_connection_file(*folder);
        return std::unexpected(added.error());  // the server goes with `running`
    }
    feed_pending_source(running.state);
    // The loop ends with the stop signal; the blocking pool outlives every drive.
    asio::co_spawn(storage::blocking_pool(), finder::run_bridge_loop(running.state, running.stop.receiver()),
                   asio::detached);
    // The slot is empty here, because start_drive comes this way only without a running drive.
    // Assigning over a live one would skip the destructor body that asks the old server to stop.
    slot = std::move(running);
    return running_status(port);
}

}  // namespace

// Defined here and not in the header, which only declares BridgeThreads: the unique pointer to it
// needs the full type to be destroyed or moved.
RunningBridge::RunningBridge() = default;
RunningBridge::RunningBridge(RunningBridge&&) noexcept = default;
RunningBridge& RunningBridge::operator=(RunningBridge&&) noexcept = default;
RunningBridge::~RunningBridge() {
    // The request must come before the reset, which joins the threads and would otherwise wait for
    // threads that were not told to end. A value that has been moved from has no server and sends
    // no request.
    if (server) stop.request_stop();
    server.reset();
}

// The slot keeps a reference to the context for handing its bodies to the runtime, so the context
// has to outlive the drive.
FinderDrive::FinderDrive(AppContext& context)
    : app(context),
      bridge_slot([&context](std::function<void()> fn) { context.runtime.spawn_blocking(std::move(fn)); }),
      helper_places(finder::running_program_places()) {}

nlohmann::ordered_json to_json(const FinderDriveStatus& status) {
    return {{"running", status.running}, {"port", status.port}, {"message", status.message}};
}

FinderDriveStatus running_status(std::uint16_t port) { return {true, port, std::string{in_sidebar_text}}; }

FinderDriveStatus stopped_status() { return {false, 0, "Ferry Lane is not in Finder."}; }

std::expected<storage::StorageSession, std::string> checked_drive_session(storage::StorageSession session) {
    auto server_url = net::check_server_url(session.server_url);
    if (!server_url) return std::unexpected(server_url.error());
    // One of the two is enough: a blank key with a token passes. Trimming serves the test alone,
    // and the session keeps both values as they came.
    if (bridge::trim_unicode(session.api_key).empty() && bridge::trim_unicode(session.access_token).empty())
        return std::unexpected("Could not connect to Storage. Sign out and sign in again.");
    session.server_url = std::move(*server_url);
    return session;
}

std::expected<FinderDriveStatus, std::string> start_drive(FinderDrive& drive, std::optional<RunningBridge>& slot,
                                                          storage::StorageSession session) {
    if (!slot) return start_afresh(drive, slot, std::move(session));
    auto& state = *slot->state;
    // The new session is set before the pool is emptied. The other way round, URLs made with the
    // old session could enter the pool between the two steps. The server, port and token stay as
    // they are.
    state.session.set(std::move(session));
    // Upload URLs handed out under the old credentials are not reused.
    state.upload_url_pool.with([](auto& pool) { pool.clear(); });
    return running_status(slot->port);
}

std::expected<void, std::string> stop_drive(FinderDrive& drive, std::optional<RunningBridge>& slot) {
    if (slot) {
        // Taken out of the slot first, so the slot already reads as stopped. The value dies at the
        // end of this block, which joins the server threads before the domain is removed below.
        auto running = std::move(*slot);
        slot.reset();
        // Replaces the source that feed_pending_source set, so the transfer board stops asking
        // this drive.
        storage::set_finder_pending_source({});
        // Set ahead of the stop signal, so that whatever wakes on the signal already finds the
        // state retired.
        running.state->retired = true;
        running.stop.request_stop();
        remove_connection_file(running.state->support_dir);
    }
    // Outside the block on purpose: a domain left behind with no drive running is removed as well,
    // and its failure is the only one a stop reports.
    return finder::remove_finder_domain(drive.helper_places);
}

void start_file_provider(AppContext& app, shell::Invocation& call) {
    storage::StorageSession session;
    std::optional<std::string> api_key, access_token, plan_key;
    // The first entry names std::pair so that the element type can be deduced; the braced entries
    // after it convert to that type. Each pointer leads to the session field that its key fills,
    // and the first missing argument ends the command.
    for (auto [key, field] : {std::pair{"serverUrl", &session.server_url}, {"appToken", &session.app_token},
                              {"username", &session.username}, {"appApiBase", &session.app_api_base}}) {
        auto value = shell::required_arg<std::string>(call, key);
        if (!value) return call.responder.fail(value.error());
        *field = std::move(*value);
    }
    // These may be absent and then become "". Whether enough was given is decided afterwards by
    // checked_drive_session.
    for (auto [key, field] : {std::pair{"apiKey", &session.api_key}, {"accessToken", &session.access_token},
                              {"planKey", &session.plan_key}}) {
        auto value = shell::optional_arg<std::string>(call, key);
        if (!value) return call.responder.fail(value.error());
        *field = value->value_or("");
    }
    auto checked = checked_drive_session(std::move(session));
    if (!checked) return call.responder.fail(checked.error());
    // The body is not mutable, so its session is const and start_drive receives a copy.
    with_bridge_slot(app, call, [session = std::move(*checked)](FinderDrive& drive, std::optional<RunningBridge>& slot)
                                    -> SlotResult {
        auto started = start_drive(drive, slot, session);
        if (!started) return std::unexpected(started.error());
        return nlohmann::json(to_json(*started));
    });
}

void stop_file_provider(AppContext& app, shell::Invocation& call) {
    with_bridge_slot(app, call, [](FinderDrive& drive, std::optional<RunningBridge>& slot)
                                    -> SlotResult {
        if (auto stopped = stop_drive(drive, slot); !stopped) return std::unexpected(stopped.error());
        return nullptr;
    });
}

}  // namespace fl::app
