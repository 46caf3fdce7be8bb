#pragma once
// The Finder upload job queue. /v1/upload-enqueue answers at once; the upload runs later as a
// job, at most as many at once as the transfer pacer has slots (read anew for every start).
// Jobs of one destination run one after another in enqueue order, so that the newest bytes of
// a file saved twice land last and only the last job marks the item done. A job follows a
// move of its item made while it uploaded, honours cancellation, and records its outcome in
// the item's upload entry and presence; it is never retried.
#include "bridge/asio.hpp"
#include "finder/bridge_state.hpp"
#include "finder/upload_state.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace fl::finder {

// Records the job's destination in job_paths, queues it and starts what the slots allow.
void enqueue_upload(FinderBridgeState& state, UploadJob job);

// Starts queued jobs, front first, while fewer than transfer_slots run; a job whose
// destination has an earlier job running waits, and so do later jobs of that destination.
void start_queued_uploads(FinderBridgeState& state);

// One job, from its start to its ending. Run by start_queued_uploads.
asio::awaitable<void> run_upload_job(std::shared_ptr<FinderBridgeState> state, UploadJob job);

// job_paths[id] when present (a move changes it), else the job's own path.
std::string job_destination(FinderBridgeState& state, const UploadJob& job);

// An upload of path (recursively: of anything below it) is recorded in uploads or queued or
// running.
bool upload_pending_for(FinderBridgeState& state, std::string_view path, Recursive recursive);

// A queued or running job is headed for exactly this path.
bool upload_job_headed_for(FinderBridgeState& state, std::string_view path);

// The job id runs in this process, under this drive state or an earlier one.
bool upload_job_running(std::string_view id);

// In a task of its own: removes what a cancelled upload left at path in storage, through the
// service and then the storage server, unless another upload of the path is recorded or
// queued meanwhile. Every outcome is ignored.
void delete_cancelled_upload(std::shared_ptr<FinderBridgeState> state, std::string path);

// Re-enqueues the uploads whose sidecars survived the last run, and sweeps staged files that
// never got one over two starts (orphans.json). Runs at drive start before requests are
// served; never fails.
void restore_staged_uploads(FinderBridgeState& state);

}  // namespace fl::finder
