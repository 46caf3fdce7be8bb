/*
 * Turns a folder's storage entries into item records by laying the drive's own state over them.
 * fetch_folder_listing reads the entries on the blocking pool; folder_records then copies the pins
 * and the keep-local set once, builds one record per entry, overlays the uploads and remembers the
 * resulting sizes. Uploads come after the records because they replace the presence, version and
 * size that storage's facts gave.
 */
#include "finder/folder_listing.hpp"

#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/listing_entry.hpp"
#include "finder/upload_state.hpp"
#include "storage/blocking_pool.hpp"

#include <charconv>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace fl::finder {

namespace {

// What every record of one listing is built from, read once per listing.
struct LocalView {
    Pins pins;
    PathSet keep_local;
    std::string folder_policy;  // the policy of items without a pin of their own
    std::uint64_t now = 0;
};

// The item's own pin wins; without one it takes the policy worked out once for the folder.
std::string policy_of(std::string_view path, const LocalView& view) {
    const auto pin = view.pins.find(path);
    return pin != view.pins.end() ? pin->second : view.folder_policy;
}

// "{mtime}:{size}" and the suffix: a listing makes one for each of its items, so without the
// formatter.
std::string version_text(std::string_view mtime, std::int64_t size, std::string_view suffix) {
    // A 64-bit integer needs at most 20 characters with its sign, so to_chars always has room here
    // and its error code can be ignored.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), size).ptr;
    std::string version;
    version.reserve(mtime.size() + 1 + static_cast<std::size_t>(end - digits) + suffix.size());
    version.append(mtime).append(1, ':').append(digits, end).append(suffix);
    return version;
}

FinderItemRecord record_of(std::string_view folder, ListingEntry& entry, const LocalView& view,
                           const PresenceMap& presence) {
    FinderItemRecord record;
    record.path.reserve(folder.size() + 1 + entry.name.size());
    // The path is put together before the name is moved out of entry on the next line; the other
    // order would leave it without its last segment.
    record.path.append(folder).append(1, '/').append(entry.name);
    record.name = std::move(entry.name);
    record.directory = entry.directory;
    record.size = entry.size;
    record.mtime = std::move(entry.mtime);
    if (record.directory) {
        const auto pin = view.pins.find(record.path);
        record.pinned = pin != view.pins.end() && pin->second == "keep";
        // The suffix makes the version change when the pin does, even if storage's facts stay the
        // same: mtime "1700" and size 0 give "1700:0:plain", then "1700:0:watch" once the folder
        // is pinned "keep".
        record.version = version_text(record.mtime, record.size, record.pinned ? ":watch" : ":plain");
    } else {
        record.eager = view.keep_local.contains(record.path);
        record.version = version_text(record.mtime, record.size, record.eager ? ":keep" : "");
    }
    record.policy = policy_of(record.path, view);
    // Presence is judged against the version, so this has to follow the branch that sets it.
    record.presence = presence_of(presence, record.path, record.version, view.now);
    return record;
}

using Uploads = std::map<std::string, UploadEntry, std::less<>>;

// The uploads into the folder itself (not deeper), in path order.
std::vector<std::pair<std::string, UploadEntry>> uploads_into(FinderBridgeState& state, std::string_view folder) {
    // Copies leave the lock, so the caller can work through them without holding `uploads`, which
    // drop_finished_uploads locks again later.
    return state.uploads.with([&](const Uploads& uploads) {
        std::vector<std::pair<std::string, UploadEntry>> found;
        // The range takes in deeper paths too; comparing the parent leaves only direct children.
        const auto [first, last] = range_under(uploads, folder);
        for (auto it = first; it != last; ++it)
            if (parent_storage_path(it->first) == folder) found.emplace_back(it->first, it->second);
        return found;
    });
}

void apply_upload(FinderItemRecord& record, const UploadEntry& entry) {
    record.presence = entry.state;
    record.version = entry.version;
    record.size = static_cast<std::int64_t>(entry.size);
    record.upload_error = entry.error.empty() ? std::nullopt : std::optional<std::string>{entry.error};
}

// Shows uploads over storage's records; finished ones leave `uploads`.
void overlay_uploads(FinderBridgeState& state, std::string_view folder, FolderRecords& records) {
    const auto uploads = uploads_into(state, folder);
    if (uploads.empty()) return;
    // The keys are views into the records' own paths, so `records` must not grow or be reordered
    // while this map is in use. That is why new items gather in `unlisted` and are appended after
    // the loop. With duplicate paths emplace keeps the first index.
    std::unordered_map<std::string_view, std::size_t> first_by_path;
    for (std::size_t i = 0; i < records.size(); ++i) first_by_path.emplace(records[i].path, i);

    std::vector<NotedUpload> finished;
    FolderRecords unlisted;
    for (const auto& [path, entry] : uploads) {
        const bool done = entry.state == "downloaded" && !recently_active(state, path);
        if (const auto found = first_by_path.find(path); found != first_by_path.end()) {
            // A finished upload leaves its record as storage gave it. One that storage does not
            // list yet is still shown, and its entry stays, even when it is done.
            if (done)
                finished.push_back({path, entry});
            else
                apply_upload(records[found->second], entry);
        } else {
            unlisted.push_back(uploading_item(state, path, entry));
        }
    }
    records.insert(records.end(), std::make_move_iterator(unlisted.begin()), std::make_move_iterator(unlisted.end()));
    if (!finished.empty()) drop_finished_uploads(state, finished);
}

}  // namespace

void drop_finished_uploads(FinderBridgeState& state, std::span<const NotedUpload> noted) {
    state.uploads.with([&](Uploads& current) {
        for (const NotedUpload& upload : noted) {
            // The noted entries are copies made under an earlier lock, so each is looked up and
            // compared again before it is erased.
            const auto it = current.find(upload.path);
            if (it != current.end() && it->second.state == upload.entry.state &&
                it->second.version == upload.entry.version)
                current.erase(it);
        }
    });
}

FolderRecords folder_records(FinderBridgeState& state, std::string_view folder, std::vector<ListingEntry> entries) {
    LocalView view;
    view.pins = state.pins.copy();
    view.keep_local = state.keep_local.copy();
    // Uses the copied pins, so the folder's policy and the items' own pins come from the same
    // moment.
    view.folder_policy = policy_for_path(folder, view.pins);
    view.now = unix_now(state.clock);

    FolderRecords records;
    records.reserve(entries.size());
    // presence_of reads the map per item, so it stays locked while the records are built.
    state.presence.with([&](const PresenceMap& presence) {
        for (ListingEntry& entry : entries) records.push_back(record_of(folder, entry, view, presence));
    });
    overlay_uploads(state, folder, records);
    // Runs after the overlay, so for a file being uploaded the size remembered is the upload's.
    remember_sizes(state, records);
    return records;
}

asio::awaitable<ListingResult> fetch_folder_listing(FinderBridgeState& state, const storage::StorageSession& session,
                                                    std::string folder, ListingSource* source) {
    // The lambda borrows session, folder and source; folder lives in the coroutine's frame, while
    // the caller must keep state, session and source alive until the result arrives.
    auto entries = co_await storage::run_blocking([&] { return read_storage_entries(session, folder, source); });
    if (!entries) co_return std::unexpected(std::move(entries.error()));
    co_return folder_records(state, folder, std::move(*entries));
}

}  // namespace fl::finder
