#pragma once
// Value types of the Finder drive state. Paths are normalised Storage paths ("/Storage" or
// "/Storage/..." without a trailing "/"); maps and sets order their keys byte by byte, so every
// list taken from them is in ascending byte order. Times are whole Unix seconds from the wall
// clock unless a field says it is a monotonic instant.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace fl::finder {

// One kept folder's watch.
struct WatchSpan {
    std::uint64_t seconds = 0;  // duration asked for
    std::uint64_t until = 0;    // end of the watch; 0: no end
    std::uint64_t started = 0;  // when the watch began
    bool nested = true;         // subfolders are watched too
    std::string relay;          // relay mode; empty: no relay
    std::string relay_folder;   // local folder the relay writes to; empty: none

    friend bool operator==(const WatchSpan&, const WatchSpan&) = default;
};

// A watch with an end has ended once the clock reaches it.
inline bool watch_ended(const WatchSpan& watch, std::uint64_t now) { return watch.until != 0 && now >= watch.until; }

// Local availability of one item, valid only for the item version it was recorded with.
struct PresenceEntry {
    std::string state;     // "uploading", "upload-failed", "downloaded" or "downloading"
    std::string version;   // item version the state belongs to
    std::uint64_t at = 0;  // when it was set

    friend bool operator==(const PresenceEntry&, const PresenceEntry&) = default;
};

struct ChangeRecord {
    std::string path;
    std::uint64_t sequence = 0;
    bool deleted = false;

    friend bool operator==(const ChangeRecord&, const ChangeRecord&) = default;
};

// The change journal: the newest entries, oldest first. counter is the sequence of the newest
// entry, 1 while nothing was logged.
struct ChangeLog {
    static constexpr std::size_t max_entries = 2000;
    std::deque<ChangeRecord> entries;
    std::uint64_t counter = 1;
};

// Work in progress on one path. idle_since is a monotonic instant: when the last use ended.
struct PathActivity {
    std::uint64_t uses = 0;
    std::optional<std::chrono::steady_clock::time_point> idle_since;
};

// A version held for a moved item until the given Unix second.
struct MovedItem {
    std::string version;
    std::uint64_t until = 0;

    friend bool operator==(const MovedItem&, const MovedItem&) = default;
};

// A Finder upload by destination path.
struct UploadEntry {
    std::string state;    // "uploading" or "upload-failed"
    std::string error;    // empty: none
    std::string version;  // "{enqueue seconds}:{size}"
    std::uint64_t size = 0;

    friend bool operator==(const UploadEntry&, const UploadEntry&) = default;
};

// A staged Finder upload waiting in the queue or running. id is the staged file's name and
// the job's key in job_paths and cancelled_jobs; path is the destination it was made with.
struct UploadJob {
    std::string id;
    std::string path;
    std::filesystem::path staged;
    std::uint64_t size = 0;
    bool counted = false;  // size was added to queued_bytes when the job was enqueued

    friend bool operator==(const UploadJob&, const UploadJob&) = default;
};

// Jobs waiting in enqueue order, and the ids of those running.
struct UploadQueue {
    std::deque<UploadJob> jobs;
    std::set<std::string> running;
};

// A reusable object-store upload URL with the token that goes with it.
struct UploadUrl {
    std::string url;
    std::string token;
};

// mtime of an item whose listing gives none.
inline std::string default_mtime() { return "0"; }

using PathSet = std::set<std::string, std::less<>>;
using Pins = std::map<std::string, std::string, std::less<>>;             // path -> "keep" / "lazy"
using Watches = std::map<std::string, WatchSpan, std::less<>>;            // folder -> watch
using PresenceMap = std::map<std::string, PresenceEntry, std::less<>>;    // path -> presence
using FolderListing = std::map<std::string, std::string, std::less<>>;    // item path -> version
using Listings = std::map<std::string, FolderListing, std::less<>>;       // folder -> listing
using SecondsByPath = std::map<std::string, std::uint64_t, std::less<>>;  // path -> Unix seconds

}  // namespace fl::finder
