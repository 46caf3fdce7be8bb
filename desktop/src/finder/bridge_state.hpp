#pragma once
// FinderBridgeState: everything the desktop application knows about the running Finder drive,
// shared by reference count between the bridge server, the background loop, upload jobs,
// relays and the Finder commands. Every field that changes has a lock of its own; a routine
// takes one field lock at a time and never holds one across an await or a network request,
// except for these nested pairs, always taken in this order:
//   job_paths then cancelled_jobs; pins then watches; interest then listing_snapshots.
// Saves of a state file take that file's write lock before the field lock (state_files.hpp).
#include "bridge/storage_limit.hpp"
#include "finder/drive_types.hpp"
#include "finder/pending_list.hpp"
#include "finder/window_tasks.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/guarded.hpp"
#include "storage/quota_check.hpp"
#include "storage/storage_session.hpp"
#include "storage/transfer_pacer.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace fl::finder {

using platform::Guarded;
using platform::StepLock;

// The running application as the drive sees it: where events go, where the bundle's
// resources are, and the throttled request that Finder re-read its working set (bound to the
// Finder domain library by the drive start; empty: no library, nothing is signalled), and the
// hand-off of window work to the UI thread (none: window requests are dropped).
struct FinderApp {
    platform::EventSink& events;
    std::filesystem::path resource_folder;
    std::function<void()> signal_working_set;
    std::shared_ptr<FinderWindowTasks> windows = nullptr;
};

// "Library/Application Support/com.ferrylane.desktop/file-provider" under the home folder (HOME,
// else the user database's home). Nothing is created here.
std::expected<std::filesystem::path, std::string> support_folder();

// The six fields read from the state files when the drive starts.
struct LoadedState {
    Pins pins;
    Watches watches;
    PresenceMap presence;
    PathSet keep_local;
    Listings listings;
    PathSet listing_full;
};

class FinderBridgeState : public std::enable_shared_from_this<FinderBridgeState> {
public:
    struct Options {
        std::string token;                  // bridge bearer token
        std::filesystem::path support_dir;  // folder of the state files and connection.json
        std::optional<storage::StorageSession> session;
        LoadedState loaded;
        std::shared_ptr<storage::TransferPacer> pacer;  // new per start; none: a fresh one on the state's clock
    };

    // Built only here (or through make_finder_bridge_state), so that weak_from_this() works: it is
    // the set-once weak self reference that lets a routine holding a borrowed state spawn a task
    // that keeps it alive.
    static std::shared_ptr<FinderBridgeState> create(FinderApp app, const platform::Clock& clock, Options options);

    FinderBridgeState(const FinderBridgeState&) = delete;
    FinderBridgeState& operator=(const FinderBridgeState&) = delete;

    Guarded<std::optional<storage::StorageSession>> session;
    const std::string token;
    const std::filesystem::path support_dir;
    Guarded<Pins> pins;
    Guarded<Watches> watches;
    Guarded<PresenceMap> presence;
    Guarded<PendingList> pending;  // files Finder should fetch, front first
    Guarded<std::map<std::string, MovedItem, std::less<>>> moved_items;
    Guarded<PathSet> keep_local;
    Guarded<PathSet> relays_running;
    Guarded<PathSet> relays_failed;
    Guarded<PathSet> seen_paths;
    Guarded<Listings> listings;
    Guarded<PathSet> listing_full;
    Guarded<PathSet> changed;         // folders Finder must re-read
    Guarded<SecondsByPath> interest;  // folders Finder showed lately
    Guarded<Listings> listing_snapshots;
    Guarded<PathSet> service_listed;  // folders whose last listing the service gave
    Guarded<PathSet> deferred;  // changes held back while busy
    Guarded<std::map<std::string, PathActivity, std::less<>>> active_paths;
    const std::shared_ptr<storage::TransferPacer> pacer;
    Guarded<std::deque<UploadUrl>> upload_url_pool;  // at most 8
    Guarded<std::unordered_map<std::string, std::uint64_t>> known_sizes;
    Guarded<SecondsByPath> arrivals;  // files announced as arrived
    Guarded<ChangeLog> change_log;
    bridge::StorageLimitNotice storage_limit_at;
    std::atomic<std::uint64_t> queued_bytes{0};
    FinderApp app;
    const platform::Clock& clock;
    // Held across the quota pre-check and the count of its bytes (on the blocking pool).
    storage::QuotaGate quota_gate;
    Guarded<std::map<std::string, UploadEntry, std::less<>>> uploads;  // by destination path
    Guarded<UploadQueue> upload_queue;
    StepLock job_start_lock;
    Guarded<std::deque<std::string>> uploaded;                           // items Finder should signal again
    Guarded<PathSet> cancelled_jobs;                                     // job ids
    Guarded<std::map<std::string, std::string, std::less<>>> job_paths;  // job id -> destination
    std::atomic<bool> refresh_running{false};
    // Set when the drive that built this state stops: it writes no state file any more.
    std::atomic<bool> retired{false};
    std::atomic<bool> multipart_enabled{true};

    // Never below 0: a give-back larger than what is counted leaves 0.
    void add_queued_bytes(std::uint64_t bytes);
    void subtract_queued_bytes(std::uint64_t bytes);

private:
    FinderBridgeState(FinderApp app, const platform::Clock& clock, Options options);
};

inline std::shared_ptr<FinderBridgeState> make_finder_bridge_state(FinderApp app, const platform::Clock& clock,
                                                                   FinderBridgeState::Options options) {
    return FinderBridgeState::create(std::move(app), clock, std::move(options));
}

}  // namespace fl::finder
