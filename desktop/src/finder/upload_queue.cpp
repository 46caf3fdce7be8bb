/*
 * Runs a drive state's queued uploads as coroutines on a thread pool shared by the process, at
 * most one per destination at a time. A job is recorded in job_paths and queued, taken out when a
 * slot is free, uploaded, and ended by a step that clears its traces and starts the next. The
 * job_paths map holds each job's present destination, which may change while it waits or runs.
 * Cancelling is a mark that the running job checks and its ending consumes.
 */
#include "finder/upload_queue.hpp"

#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/upload_staging.hpp"
#include "platform/guarded.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/current_session.hpp"
#include "storage/service_delete.hpp"
#include "storage/storage_move.hpp"
#include "storage/storage_server.hpp"
#include "storage/storage_upload.hpp"
#include "storage/transfer_board.hpp"

#include <exception>
#include <optional>
#include <set>

namespace fl::finder {

namespace {

// Jobs run to their end after their drive stops; the pool outlives every drive state.
asio::thread_pool& upload_job_pool() {
    // Two threads serve the coroutines of all drive states; how many jobs a state runs at once is
    // set by its transfer slots, not by this number.
    static asio::thread_pool pool(2);
    return pool;
}

// Running job ids of every drive state of this process: a restart must not queue a running
// job's sidecar a second time. Never destroyed: the job pool, made before it, is destroyed after
// any static made later, and a job it still finishes at the program's end takes its id out here.
platform::Guarded<std::set<std::string, std::less<>>>& running_job_ids() {
    static auto* const ids = new platform::Guarded<std::set<std::string, std::less<>>>;
    return *ids;
}

using JobPaths = std::map<std::string, std::string, std::less<>>;

// The job_paths entry wins over job.path, because a job's destination can change after it was
// queued; job.path serves once the entry is gone.
std::string destination_in(const JobPaths& paths, const UploadJob& job) {
    const auto found = paths.find(job.id);
    return found == paths.end() ? job.path : found->second;
}

// The next job that may start, taken out of the queue and counted as running.
std::optional<UploadJob> take_startable(UploadQueue& queue, const JobPaths& paths, std::size_t slots) {
    if (queue.running.size() >= slots) return std::nullopt;
    std::set<std::string, std::less<>> busy;
    for (const auto& id : queue.running)
        if (const auto found = paths.find(id); found != paths.end()) busy.insert(found->second);
    // Jobs are tried in queue order, one per destination. With two slots, a running upload to
    // docs/a and a queue of docs/a, docs/b, the first is passed over and docs/b is taken; the
    // waiting docs/a can start after the running one has ended.
    for (auto job = queue.jobs.begin(); job != queue.jobs.end(); ++job) {
        const std::string destination = destination_in(paths, *job);
        if (!busy.insert(destination).second) continue;  // an earlier job of it runs or waits
        UploadJob taken = std::move(*job);
        queue.jobs.erase(job);
        queue.running.insert(taken.id);
        return taken;
    }
    return std::nullopt;
}

bool is_cancelled(FinderBridgeState& state, const std::string& id) {
    return state.cancelled_jobs.with([&](const PathSet& ids) { return ids.contains(id); });
}

struct JobResult {
    std::optional<bridge::BridgeError> failure;
    std::optional<std::string> uploaded_at;  // where the uploaded item ended up
};

// The item now holds the newest upload of its destination unless another job for it remains.
void record_outcome(FinderBridgeState& state, const std::string& destination, const JobResult& result) {
    // end_upload_job has already removed the ended job's own path, so a match here is another job
    // for the same destination.
    if (upload_job_headed_for(state, destination)) return;
    const std::string presence = result.failure ? "upload-failed" : "downloaded";
    const auto version = state.uploads.with([&](UploadMap& uploads) -> std::optional<std::string> {
        const auto entry = uploads.find(destination);
        if (entry == uploads.end()) return std::nullopt;
        entry->second.state = presence;
        entry->second.error = result.failure ? result.failure->message : "";
        return entry->second.version;
    });
    if (version) set_presence(state, destination, presence, *version);
}

// The order matters: the destination is read before the job_paths entry goes, as job.path may be
// outdated; that entry goes before record_outcome looks for other jobs; and the id leaves
// queue.running before start_queued_uploads counts the slots.
void end_upload_job(FinderBridgeState& state, const UploadJob& job, const JobResult& result) {
    const std::string destination = job_destination(state, job);
    const bool cancelled = state.cancelled_jobs.with([&](PathSet& ids) { return ids.erase(job.id) > 0; });
    state.job_paths.with([&](JobPaths& paths) { paths.erase(job.id); });
    if (job.counted) state.subtract_queued_bytes(job.size);
    end_path_activity(state, destination);
    remove_staged_upload(job);
    if (cancelled) {
        state.uploads.with([&](UploadMap& uploads) {
            uploads.erase(destination);
            uploads.erase(job.path);
        });
        clear_upload_presence(state, destination);
        if (job.path != destination) clear_upload_presence(state, job.path);
        // The item to delete is named by uploaded_at, not destination: the two differ when the
        // follow-up move was skipped or failed.
        if (result.uploaded_at && !result.failure)
            if (auto self = state.weak_from_this().lock()) delete_cancelled_upload(std::move(self), *result.uploaded_at);
    } else {
        record_outcome(state, destination, result);
    }
    add_uploaded(state, destination);
    state.upload_queue.with([&](UploadQueue& queue) { queue.running.erase(job.id); });
    running_job_ids().with([&](auto& ids) { ids.erase(job.id); });
    start_queued_uploads(state);
}

// Holds job by reference, so the caller must keep it alive until the coroutine ends;
// run_upload_job does so by awaiting it with the job in its own frame.
asio::awaitable<JobResult> upload_job_body(std::shared_ptr<FinderBridgeState> state, const UploadJob& job) {
    JobResult result;
    const std::string destination = job_destination(*state, job);
    auto session = state->session.with(storage::current_session);
    if (!session) {
        result.failure = std::move(session.error());
        co_return result;
    }
    auto& board = storage::transfer_board();
    const std::string board_id = board.begin_transfer("finder-up:" + destination, "upload",
                                                      std::string{bridge::storage_path_name(destination)}, job.size);
    board.mark_transfer_upload(board_id);
    storage::UploadRequest request{destination, job.staged, board_id, job.size,
                                   job.counted ? storage::QuotaCheck::Skip : storage::QuotaCheck::Run};
    auto uploaded = co_await storage::upload_to_storage(state, *session, std::move(request));
    if (!uploaded) {
        result.failure = std::move(uploaded.error());
    } else {
        result.uploaded_at = destination;
        // The destination is read again because it may have changed during the upload: an item
        // sent to docs/a whose job now points to docs/b is moved there. A cancelled job skips the
        // move, as its upload is to be deleted.
        const std::string moved_to = job_destination(*state, job);
        if (moved_to != destination && !is_cancelled(*state, job.id)) {
            // A failed follow-up move leaves the item where it was uploaded.
            auto moved = co_await storage::run_blocking(
                [&] { return storage::move_storage_item(*session, destination, moved_to); });
            if (moved) result.uploaded_at = moved_to;
        }
    }
    board.finish_transfer(board_id);
    co_return result;
}

asio::awaitable<void> remove_cancelled(std::shared_ptr<FinderBridgeState> state, std::string path) {
    // Deleting could remove the upload of another job for the same path, so the item is left to
    // that job.
    if (upload_job_headed_for(*state, path)) co_return;
    auto session = state->session.with(storage::current_session);
    if (!session) co_return;
    co_await storage::run_blocking([&] {
        // An object-store account keeps its files out of the storage server's reach.
        if (storage::service_delete(*session, path) != storage::ServiceDelete::Handled)
            (void)storage::delete_storage_item(*session, path, storage::StorageItemKind::File);
        return 0;
    });
}

}  // namespace

std::string job_destination(FinderBridgeState& state, const UploadJob& job) {
    return state.job_paths.with([&](const JobPaths& paths) { return destination_in(paths, job); });
}

bool upload_job_headed_for(FinderBridgeState& state, std::string_view path) {
    return state.job_paths.with([&](const JobPaths& paths) {
        for (const auto& [id, destination] : paths)
            if (destination == path) return true;
        return false;
    });
}

// Any matching record in uploads counts, whatever its state, so a failed upload whose record is
// still there answers true without a job. The two maps are looked at one after the other, not as
// one snapshot.
bool upload_pending_for(FinderBridgeState& state, std::string_view path, Recursive recursive) {
    const bool recorded = state.uploads.with([&](const UploadMap& uploads) {
        for (const auto& [key, entry] : uploads)
            if (upload_path_matches(key, path, recursive)) return true;
        return false;
    });
    if (recorded) return true;
    return state.job_paths.with([&](const JobPaths& paths) {
        for (const auto& [id, destination] : paths)
            if (upload_path_matches(destination, path, recursive)) return true;
        return false;
    });
}

bool upload_job_running(std::string_view id) {
    return running_job_ids().with([&](const auto& ids) { return ids.contains(id); });
}

void enqueue_upload(FinderBridgeState& state, UploadJob job) {
    // The path goes in before the job is queued: another thread may start the job at once, and a
    // late insert could outlive the erase in end_upload_job and keep the destination looking
    // taken.
    state.job_paths.with([&](JobPaths& paths) { paths.insert_or_assign(job.id, job.path); });
    state.upload_queue.with([&](UploadQueue& queue) { queue.jobs.push_back(std::move(job)); });
    if (state.weak_from_this().lock()) start_queued_uploads(state);
}

void start_queued_uploads(FinderBridgeState& state) {
    std::lock_guard starting(state.job_start_lock);
    auto self = state.weak_from_this().lock();
    if (!self) return;
    while (true) {
        // A copy, so the job_paths lock is not held while the queue is locked. Paths and slots are
        // read anew each round.
        const JobPaths paths = state.job_paths.copy();
        const std::size_t slots = state.pacer->transfer_slots();
        auto job = state.upload_queue.with([&](UploadQueue& queue) { return take_startable(queue, paths, slots); });
        if (!job) return;
        // Registered before the post, since a quick job could otherwise erase its id first and
        // leave it listed for good.
        running_job_ids().with([&](auto& ids) { ids.insert(job->id); });
        // Posted, never run inline: a job that ends at once starts the next one itself, and this
        // thread holds job_start_lock.
        asio::post(upload_job_pool(), [self, job = std::move(*job)]() mutable {
            asio::co_spawn(upload_job_pool(), run_upload_job(self, std::move(job)), asio::detached);
        });
    }
}

asio::awaitable<void> run_upload_job(std::shared_ptr<FinderBridgeState> state, UploadJob job) {
    JobResult result;
    // A job cancelled while waiting skips the upload but still reaches end_upload_job, which
    // clears its records and frees its slot.
    if (!is_cancelled(*state, job.id)) {
        try {
            result = co_await upload_job_body(state, job);
        } catch (const std::exception& error) {
            // The ending must run, or the job's slot and staged file would stay taken.
            result.failure = bridge::BridgeError::storage(std::string{"Could not upload: "} + error.what());
        }
    }
    end_upload_job(*state, job, result);
}

void delete_cancelled_upload(std::shared_ptr<FinderBridgeState> state, std::string path) {
    asio::co_spawn(upload_job_pool(), remove_cancelled(std::move(state), std::move(path)), asio::detached);
}

}  // namespace fl::finder
