#pragma once
// Folder listings: one Storage folder as item records, each carrying the drive's local view of
// the item (availability policy, presence, pins, keep-local, uploads in progress). Every answer
// the bridge gives about Storage items is built from fetch_folder_listing.
//
// An account whose files live in the object store is listed by the service; every other
// account, and a folder the service reports empty, by the storage server.
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "finder/bridge_state.hpp"
#include "finder/item_record.hpp"
#include "finder/listing_entry.hpp"
#include "storage/storage_session.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fl::finder {

using FolderRecords = std::vector<FinderItemRecord>;
using ListingResult = std::expected<FolderRecords, bridge::BridgeError>;

inline constexpr std::string_view unexpected_listing_message = "Storage returned an unexpected folder listing.";
inline constexpr std::string_view folder_gone_message = "That folder is no longer in Storage.";

// Who answered a listing: the service (an object-store account), the storage server because
// the service said so, or the storage server because the service could not be asked at all,
// which for an object-store account is no listing of its files.
enum class ListingSource { Service, StorageServer, StorageServerAfterFailedService };

// The entries of folder, asked of the service first and of the storage
// server (60 s) unless the service answered with an object-store listing. When the service
// reported the folder empty, a refusal or an unreadable answer of the storage server is an
// empty listing. Otherwise: 404 not_found for a missing folder, 500 storage for an answer that
// is no array, the server's status with its text (or "Could not list {folder} ({status})") for
// a refusal, and the storage client's own errors. Blocks the calling thread.
std::expected<std::vector<ListingEntry>, bridge::BridgeError> read_storage_entries(
    const storage::StorageSession& session, std::string_view folder, ListingSource* source = nullptr);

// The records of the folder's entries, in entry order, then those of uploads into the folder
// that storage does not list yet, in path order. An upload that storage lists changes that
// record's presence, version, size and error, until it has finished and been quiet for 3
// seconds; then its entry leaves `uploads`. Remembers the listed sizes. No state file is
// written.
FolderRecords folder_records(FinderBridgeState& state, std::string_view folder, std::vector<ListingEntry> entries);

// An upload that a listing found finished (storage lists it, and it has been quiet for 3 s).
struct NotedUpload {
    std::string path;
    UploadEntry entry;
};
// Drops noted uploads from `uploads`, each only while it is still the entry that was noted
// (same state and version): an upload recorded under that path meanwhile is a new one.
void drop_finished_uploads(FinderBridgeState& state, std::span<const NotedUpload> noted);

// Both steps, the storage calls on the blocking pool. No lock is held while storage is asked.
// source, when given, receives who answered.
asio::awaitable<ListingResult> fetch_folder_listing(FinderBridgeState& state, const storage::StorageSession& session,
                                                    std::string folder, ListingSource* source = nullptr);

}  // namespace fl::finder
