/*
 * Keeps the in-memory record of uploads in step with the presence and signals that Finder sees. An
 * upload enters through mark_uploading, which fills the uploads map and the presence, and leaves
 * through cancel_uploads, which takes it out of the queue, the path map and the uploads map before
 * announcing the change. The shared fields sit behind separate locks, so the functions collect
 * what they need under a lock and save or signal after releasing it.
 */
#include "finder/upload_state.hpp"

#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/state_files.hpp"
#include "finder/upload_staging.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace fl::finder {

FinderItemRecord uploading_item(FinderBridgeState& state, std::string_view path, const UploadEntry& entry) {
    FinderItemRecord record;
    record.path = std::string{path};
    record.name = std::string{bridge::storage_path_name(path)};
    record.directory = false;
    record.size = static_cast<std::int64_t>(entry.size);
    // The time is that of the call, so two calls for one entry can differ in mtime while the
    // version stays the entry's own.
    record.mtime = std::to_string(unix_now(state.clock));
    record.version = entry.version;
    record.policy = state.pins.with([&](const Pins& pins) { return policy_for_path(path, pins); });
    record.presence = entry.state;
    if (!entry.error.empty()) record.upload_error = entry.error;
    return record;
}

FinderItemRecord mark_uploading(FinderBridgeState& state, std::string_view path, std::uint64_t size) {
    // At clock 1700000000 a file of 42 bytes gets the version "1700000000:42". The presence below
    // takes state and version from this same entry, so the two agree.
    const UploadEntry entry{"uploading", "", std::to_string(unix_now(state.clock)) + ":" + std::to_string(size), size};
    state.uploads.with([&](UploadMap& uploads) { uploads.insert_or_assign(std::string{path}, entry); });
    set_presence(state, path, entry.state, entry.version);
    return uploading_item(state, path, entry);
}

void clear_upload_presence(FinderBridgeState& state, std::string_view path) {
    // The lambda reports whether it erased something, so that the file is saved outside the
    // presence lock and only after a real change.
    const bool removed = state.presence.with([&](PresenceMap& presence) {
        const auto found = presence.find(path);
        if (found == presence.end()) return false;
        if (found->second.state != "uploading" && found->second.state != "upload-failed") return false;
        presence.erase(found);
        return true;
    });
    if (removed) save_presence(state);
}

void add_uploaded(FinderBridgeState& state, std::string_view path) {
    state.uploaded.with([&](std::deque<std::string>& uploaded) {
        if (std::find(uploaded.begin(), uploaded.end(), path) == uploaded.end()) uploaded.emplace_back(path);
    });
    if (state.app.signal_working_set) state.app.signal_working_set();
}

bool upload_path_matches(std::string_view path, std::string_view target, Recursive recursive) {
    // The arguments swap places: is_under takes the folder first, so target is the folder and path
    // the thing below it. With target "docs", "docs/a.txt" matches only recursively.
    return path == target || (recursive == Recursive::Yes && is_under(target, path));
}

std::optional<std::string> next_upload_under(const UploadMap& uploads, UploadMap::const_iterator& position,
                                             std::string_view target, Recursive recursive) {
    for (; position != uploads.end(); ++position) {
        if (!upload_path_matches(position->first, target, recursive)) continue;
        // The key is returned as a copy, so it outlives a later erase of its entry. The iterator
        // moves on first, so the next call does not find the same key again.
        return (position++)->first;
    }
    return std::nullopt;
}

namespace {

std::string destination_in(const std::map<std::string, std::string, std::less<>>& job_paths, const UploadJob& job) {
    const auto found = job_paths.find(job.id);
    return found == job_paths.end() ? job.path : found->second;
}

void announce_cleared(FinderBridgeState& state, std::string_view path) {
    // The presence goes before the signal, so that a refresh set off by the signal no longer finds
    // the upload state.
    clear_upload_presence(state, path);
    add_uploaded(state, path);
}

}  // namespace

void cancel_uploads(FinderBridgeState& state, std::string_view target, Recursive recursive) {
    // A snapshot, so that job_paths need not be locked while the queue is.
    const auto job_paths = state.job_paths.copy();
    std::vector<UploadJob> taken;
    state.upload_queue.with([&](UploadQueue& queue) {
        std::deque<UploadJob> kept;
        for (UploadJob& job : queue.jobs) {
            // A queued job matches by where it is headed now or by where it was first sent. If
            // "docs/a" was moved to "old/a", cancelling either path takes it. Jobs that stay keep
            // their order, on which the sequence of uploads to one destination depends.
            const bool cancelled = upload_path_matches(destination_in(job_paths, job), target, recursive) ||
                                   upload_path_matches(job.path, target, recursive);
            if (cancelled)
                taken.push_back(std::move(job));
            else
                kept.push_back(std::move(job));
        }
        queue.jobs = std::move(kept);
    });

    std::vector<std::string> running_destinations;
    {
        // Both locks are held through the scan, so a destination cannot change between the match
        // and the cancel mark. Unlike queued jobs, these match only by their current destination:
        // a job moved out of the target goes on.
        auto paths = state.job_paths.lock();
        auto cancelled = state.cancelled_jobs.lock();
        for (const auto& [id, destination] : *paths) {
            if (!upload_path_matches(destination, target, recursive)) continue;
            const bool was_queued =
                std::any_of(taken.begin(), taken.end(), [&](const UploadJob& job) { return job.id == id; });
            if (was_queued) continue;
            cancelled->insert(id);
            running_destinations.push_back(destination);
        }
    }

    for (const UploadJob& job : taken) {
        state.job_paths.with([&](auto& paths) { paths.erase(job.id); });
        // Only a job whose size was added to the queued bytes may give it back; otherwise the
        // total would drop too far.
        if (job.counted) state.subtract_queued_bytes(job.size);
        end_path_activity(state, job.path);
        remove_staged_upload(job);
        announce_cleared(state, job.path);
    }

    std::vector<std::string> removed;
    state.uploads.with([&](UploadMap& uploads) {
        auto position = uploads.cbegin();
        while (auto path = next_upload_under(uploads, position, target, recursive)) removed.push_back(std::move(*path));
        for (const auto& path : removed) uploads.erase(path);
    });
    // A path can be in both lists. The second announcement finds no presence to drop and adds no
    // second entry to uploaded; it only signals again.
    for (const auto& path : removed) announce_cleared(state, path);
    for (const auto& path : running_destinations) announce_cleared(state, path);
}

}  // namespace fl::finder
