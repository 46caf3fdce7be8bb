/*
 * Answers the commands for two background clocks and the board of transfers. Registration puts the
 * clock records and a shared StayAwake into the shell's state, and the start and stop commands
 * look the clocks up there by type, so it has to run before a start can have any effect. The sync
 * command decodes all its arguments before it hands them to the board, so a bad argument leaves
 * the board untouched. The snapshot command reads that same board back as JSON.
 */
#include "app/transfer_commands.hpp"

#include "shell/args.hpp"
#include "storage/heartbeat.hpp"
#include "storage/transfer_board.hpp"

#include <fmt/format.h>

namespace fl::app {

namespace {

// Callers test the pointer they get, so a command that finds no record does nothing and still
// answers ok.
template <typename State>
std::shared_ptr<State> record(AppContext& app) {
    return app.shell->state().get<State>();
}

// For the key active and the reason "expected an array" this gives: invalid args `active` for
// command `transfer_sync`: expected an array.
std::string invalid(std::string_view key, std::string_view why) {
    return fmt::format("invalid args `{}` for command `transfer_sync`: {}", key, why);
}

// One AppQueued / AppActive row; the reason when it does not decode.
std::expected<storage::QueuedRow, std::string> row_from(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected("expected an object");
    storage::QueuedRow row;
    // Each pair points at a field of row, so the text lands there directly. The first missing or
    // mistyped key ends the decode and the half-filled row is dropped.
    for (auto [key, field] : {std::pair{"id", &row.id}, std::pair{"direction", &row.direction},
                              std::pair{"name", &row.name}, std::pair{"source", &row.source}}) {
        const auto found = value.find(key);
        if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", key));
        if (!found->is_string()) return std::unexpected(fmt::format("field `{}`: expected a string", key));
        *field = found->get<std::string>();
    }
    const auto total = value.find("bytesTotal");
    if (total == value.end()) return std::unexpected("missing field `bytesTotal`");
    // A JSON integer can be held as signed although it is not negative, so both forms are
    // accepted: 5 held as signed passes, while -1 and 5.0 are refused.
    const bool whole = total->is_number_unsigned() || (total->is_number_integer() && total->get<std::int64_t>() >= 0);
    if (!whole) return std::unexpected("field `bytesTotal`: expected an unsigned 64-bit integer");
    row.total = total->get<std::uint64_t>();
    return row;
}

// Separates an argument that does not decode, one that is absent and one that is present. Absent
// means an empty list when optional is set and an error otherwise. A single bad row rejects the
// whole list.
std::expected<std::vector<storage::QueuedRow>, std::string> rows_from(const shell::Invocation& call,
                                                                       std::string_view key, bool optional) {
    auto list = shell::optional_arg<nlohmann::json>(call, key);
    if (!list) return std::unexpected(list.error());
    if (!*list) {
        if (optional) return std::vector<storage::QueuedRow>{};
        return std::unexpected(fmt::format("command transfer_sync missing required key {}", key));
    }
    if (!(*list)->is_array()) return std::unexpected(invalid(key, "expected an array"));
    std::vector<storage::QueuedRow> rows;
    for (const auto& item : **list) {
        auto row = row_from(item);
        if (!row) return std::unexpected(invalid(key, row.error()));
        rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace

void register_transfer_records(AppContext& app) {
    auto& state = app.shell->state();
    auto stay_awake = std::make_shared<storage::StayAwake>(*app.activity_keeper);
    // A clock's detached thread may tick once more after the context has gone: each tick keeps
    // the sink it reports to alive.
    const auto keep = [events = app.events](storage::ClockThread::Tick tick) {
        return [events, tick = std::move(tick)] { tick(); };
    };
    auto& events = *app.events;
    // The clocks hold StayAwake by reference and the shell releases records newest first, so
    // the context keeps it alive until the clocks are gone.
    app.stay_awake_owner = stay_awake;
    state.manage(std::shared_ptr<storage::WatchHeartbeatState>(
        new storage::WatchHeartbeatState{{keep(storage::watch_heartbeat_tick(events)), *stay_awake}}));
    // The script is posted through the sink so that it is evaluated in a shell callback, not in
    // the tick itself. The raw pointer is enough because keep, wrapped around this tick below,
    // holds the sink's shared owner. Without a main window the poll is skipped.
    auto poll_main = [sink = app.events.get()] {
        sink->post([](shell::Shell& shell) {
            if (auto main = shell.window("main")) main->evaluate(std::string{storage::kUploadPollScript});
        });
    };
    state.manage(std::shared_ptr<storage::UploadPulseState>(
        new storage::UploadPulseState{{keep(storage::upload_pulse_tick(events, poll_main)), *stay_awake}}));
    state.manage(stay_awake);
}

// An absent intervalMs goes to heartbeat_interval as an empty optional. One that does not decode
// fails the call before the clock is touched.
void start_watch_heartbeat(AppContext& app, shell::Invocation& call) {
    auto interval = shell::optional_arg<std::uint64_t>(call, "intervalMs");
    if (!interval) return call.responder.fail(interval.error());
    if (auto heartbeat = record<storage::WatchHeartbeatState>(app))
        heartbeat->clock.start(storage::heartbeat_interval(*interval));
    call.responder.ok();
}

void stop_watch_heartbeat(AppContext& app, shell::Invocation& call) {
    if (auto heartbeat = record<storage::WatchHeartbeatState>(app)) heartbeat->clock.stop();
    call.responder.ok();
}

// The caller has no say in the interval here, unlike with the heartbeat: it is always
// kUploadPulseInterval.
void start_upload_pulse(AppContext& app, shell::Invocation& call) {
    if (auto pulse = record<storage::UploadPulseState>(app)) pulse->clock.start(storage::kUploadPulseInterval);
    call.responder.ok();
}

void stop_upload_pulse(AppContext& app, shell::Invocation& call) {
    if (auto pulse = record<storage::UploadPulseState>(app)) pulse->clock.stop();
    call.responder.ok();
}

// Arguments are decoded in a fixed order and the first failure is the one reported. queuedFiles
// may be left out and then counts as no rows, but active must be present even when it is empty.
void transfer_sync(AppContext&, shell::Invocation& call) {
    auto queued = shell::required_arg<std::uint32_t>(call, "queued");
    if (!queued) return call.responder.fail(queued.error());
    auto queued_files = rows_from(call, "queuedFiles", true);
    if (!queued_files) return call.responder.fail(queued_files.error());
    auto queued_bytes = shell::required_arg<std::uint64_t>(call, "queuedBytes");
    if (!queued_bytes) return call.responder.fail(queued_bytes.error());
    auto queued_unknown = shell::required_arg<std::uint32_t>(call, "queuedUnknown");
    if (!queued_unknown) return call.responder.fail(queued_unknown.error());
    auto active = rows_from(call, "active", false);
    if (!active) return call.responder.fail(active.error());
    storage::transfer_board().sync_app(
        {*queued, std::move(*queued_files), *queued_bytes, *queued_unknown, std::move(*active)});
    call.responder.ok();
}

void transfer_board_snapshot(AppContext&, shell::Invocation& call) {
    call.responder.ok(nlohmann::json(storage::transfer_board().snapshot(storage::finder_pending_source())));
}

}  // namespace fl::app
