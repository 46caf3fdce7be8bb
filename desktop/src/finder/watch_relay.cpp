/*
 * Copies newly listed files from storage into a local folder and, for a move, deletes the source
 * afterwards. start_watch_relay claims the path in relays_running and spawns relay_task, which
 * waits for a transfer slot and then runs the blocking download on the pool. The claim is the
 * guard against double work: a failed download or a completed move releases it, while a finished
 * copy or a move whose source could not be deleted keeps it. Since the wait can be long, the rule
 * and the session are looked up when they are needed.
 */
#include "finder/watch_relay.hpp"

#include "bridge/bridge_text.hpp"
#include "files/file_names.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/relay_file.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/current_session.hpp"
#include "storage/service_delete.hpp"
#include "storage/storage_download.hpp"
#include "storage/storage_server.hpp"

#include <sys/stat.h>

#include <cstdio>

namespace fl::finder {

namespace {

// The task's own copy of the listed record. The shared pointer keeps the drive state alive until
// the relay ends, even if its other owners let go.
struct WatchRelay {
    std::string path;
    std::string name;  // as listed
    std::int64_t size = 0;
    std::shared_ptr<FinderBridgeState> state;
};

void report_failure(FinderBridgeState& state, const WatchRelay& relay, const std::string& message) {
    state.app.events.emit_all("finder-watch-relay-failed", {{"message", message}, {"name", relay.name}});
}

bool is_local_folder(const std::string& folder) {
    struct stat info {};
    // A relative path would depend on the working directory, so it is refused. The folder is used
    // untrimmed: " /tmp" passes the blank test of relay_rule_for but fails here on its leading
    // space. stat follows links, so a link to a folder is accepted.
    return folder.starts_with('/') && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The copy, through the service's download answer and the storage request it names.
std::expected<RelayCopy, std::string> fetch_copy(FinderBridgeState& state, const WatchRelay& relay,
                                                 const RelayRule& rule) {
    auto session = state.session.with(storage::current_session);
    if (!session) return std::unexpected(session.error().message);
    // Folder and name are checked before the service is asked, so a relay that could not be saved
    // starts no download.
    if (!is_local_folder(rule.folder)) return std::unexpected(std::string{relay_folder_refused});
    const auto name = files::accepted_file_name(relay.name);
    if (!name) return std::unexpected(std::string{relay_name_refused});
    auto source = storage::ask_download(state, *session, relay.path);
    if (!source) return std::unexpected(std::move(source.error().message));
    // A negative size counts as 0 for the time limit; cast directly, -1 would become
    // 18446744073709551615.
    const std::uint64_t size = relay.size > 0 ? static_cast<std::uint64_t>(relay.size) : 0;
    const storage::DownloadGet get{*source, relay.path, storage::download_time_limit(size)};
    auto reply = storage::send_download(*session, get);
    if (!reply) return std::unexpected(std::move(reply.error().message));
    if (auto status = storage::check_download_status(state, *session, *reply, storage::RefusalReading::Relay); !status)
        return std::unexpected(std::move(status.error().message));
    // The original is deleted after a move: only a copy of the listed size may stand for it.
    const std::optional<std::uint64_t> expected =
        rule.mode == RelayMode::Move && relay.size >= 0 ? std::optional{static_cast<std::uint64_t>(relay.size)} : std::nullopt;
    // A move of a file listed with 500 bytes passes 500 as the expected size, and an empty file
    // passes 0; a copy passes none.
    return save_relay_copy(rule.folder, *name, *reply, expected);
}

// The service deletes an object-store account's file; only where it says the storage server
// holds the file does the storage server's "already gone" count as done.
std::expected<void, std::string> delete_original(FinderBridgeState& state, const std::string& path) {
    // The session is fetched again, because the download before this may have taken long enough
    // for it to change.
    auto session = state.session.with(storage::current_session);
    if (!session) return std::unexpected(session.error().message);
    const storage::ServiceDelete asked = storage::service_delete(*session, path);
    if (asked == storage::ServiceDelete::Handled) return {};
    auto deleted = storage::delete_storage_item(*session, path, storage::StorageItemKind::File);
    if (!deleted) return std::unexpected(std::move(deleted.error().message));
    // A missing file proves nothing when the service request itself failed: the file may be held
    // elsewhere, so the move is reported as incomplete.
    if (*deleted == storage::DeleteOutcome::WasMissing && asked == storage::ServiceDelete::Failed)
        return std::unexpected(std::string{"Storage did not confirm that the original was removed."});
    return {};
}

void finish_move(FinderBridgeState& state, const WatchRelay& relay) {
    auto deleted = delete_original(state, relay.path);
    if (!deleted) {
        // The copy exists: the path stays in relays_running, so no second copy is made.
        report_failure(state, relay, std::string{relay_source_kept} + deleted.error());
        return;
    }
    // Reached only once the source is gone. Releasing the claim lets a later file of the same path
    // be relayed, and dropping the path from pending keeps a deleted file from being fetched. The
    // change is recorded before the parent folder is notified, so that the refresh can find it.
    state.relays_running.with([&](PathSet& running) { running.erase(relay.path); });
    state.pending.with([&](PendingList& pending) { pending.remove_if([&](const std::string& p) { return p == relay.path; }); });
    record_change(state, relay.path, Change::Deleted);
    notify_finder_change(state, parent_storage_path(relay.path));
}

void run_relay(const WatchRelay& relay) {
    FinderBridgeState& state = *relay.state;
    // Looked up again because the watch may have been removed or altered while the task waited for
    // its slot. Without a rule the claim is released quietly; that is no failure.
    const auto rule = relay_rule_for(relay.path, state.watches.copy());
    if (!rule) {
        state.relays_running.with([&](PathSet& running) { running.erase(relay.path); });
        return;
    }
    auto copy = fetch_copy(state, relay, *rule);
    if (!copy) {
        state.relays_running.with([&](PathSet& running) { running.erase(relay.path); });
        state.relays_failed.with([&](PathSet& failed) { failed.insert(relay.path); });
        report_failure(state, relay, copy.error());
        return;
    }
    // In copy mode the path stays in relays_running, so listing the file again does not copy it
    // again while the entry is there.
    if (rule->mode == RelayMode::Move) finish_move(state, relay);
}

// The relay is taken by value, so it lives in the coroutine frame; a reference would dangle once
// start_watch_relay has returned.
asio::awaitable<void> relay_task(WatchRelay relay) {
    try {
        // The slot is held to the end of the try block, so it covers the deletion of a move as
        // well as the download.
        storage::TransferSlot slot = co_await relay.state->pacer->acquire_transfer_slot();
        run_relay(relay);  // already on the blocking pool
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "[finder] watch relay failed: %s\n", failure.what());
        // The task is spawned detached, so nobody else would see the exception, and without this
        // the claim would block the path.
        relay.state->relays_running.with([&](PathSet& running) { running.erase(relay.path); });
    }
}

}  // namespace

std::optional<RelayRule> relay_rule_for(std::string_view path, const Watches& watches) {
    const Watches::value_type* best = nullptr;
    for (const auto& entry : watches) {
        const WatchSpan& watch = entry.second;
        // Watches without a usable relay are skipped before lengths are compared, so a deeper one
        // does not hide a relay further up. For "docs/in/a.txt", "docs/in" wins over "docs" if
        // both relay; if "docs/in" has none, "docs" applies.
        if (watch.relay != "copy" && watch.relay != "move") continue;
        if (bridge::trim_unicode(watch.relay_folder).empty()) continue;
        if (!inside_folder(entry.first, path, watch.nested ? Depth::Nested : Depth::DirectChildren)) continue;
        if (best == nullptr || entry.first.size() > best->first.size()) best = &entry;
    }
    if (best == nullptr) return std::nullopt;
    return RelayRule{best->second.relay == "move" ? RelayMode::Move : RelayMode::Copy, best->second.relay_folder};
}

void start_watch_relay(FinderBridgeState& state, const FinderItemRecord& record) {
    if (!relay_rule_for(record.path, state.watches.copy())) return;
    // The insert tests and claims in one step under the lock, so of two simultaneous listings only
    // one starts a relay. From here on each early exit must give the claim back.
    if (!state.relays_running.with([&](PathSet& running) { return running.insert(record.path).second; })) return;
    state.relays_failed.with([&](PathSet& failed) { failed.erase(record.path); });
    auto held = state.weak_from_this().lock();
    if (!held) {
        state.relays_running.with([&](PathSet& running) { running.erase(record.path); });
        return;
    }
    asio::co_spawn(storage::blocking_pool(), relay_task(WatchRelay{record.path, record.name, record.size, std::move(held)}),
                   asio::detached);
}

}  // namespace fl::finder
