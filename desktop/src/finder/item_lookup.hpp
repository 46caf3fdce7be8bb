#pragma once
// Items looked up through their folder's listing: one item by path, and a bounded deep listing
// of a folder tree (materialise, the background refresh of kept folders).
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "finder/bridge_state.hpp"
#include "finder/folder_listing.hpp"
#include "finder/item_record.hpp"
#include "storage/storage_session.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace fl::finder {

inline constexpr std::string_view item_gone_message = "That file is no longer in Storage.";

// "/Storage" itself is built from the pins without asking storage. Any other path costs one
// listing of its parent: the first record of that name, else 404 "That file is no longer in
// Storage." (folders too). Listing errors come back unchanged.
asio::awaitable<std::expected<FinderItemRecord, bridge::BridgeError>> find_storage_item(
    FinderBridgeState& state, const storage::StorageSession& session, std::string path);

// Files and folders below a start folder, depth first.
struct DeepListing {
    FolderRecords files;
    FolderRecords folders;
    bool truncated = false;  // the entry limit was reached
    // A folder that the service listed before fell back to the storage server because the
    // service could not be asked: for an object-store account that listing misses its files.
    bool service_unanswered = false;
};

inline constexpr std::size_t deep_listing_limit = 20'000;

enum class KeepOnly {
    No,
    Yes,  // only records whose policy is "keep"; a start folder with a shallow watch is not descended
};

// Lists every folder at most once and stops at 20,000 files, or once files and folders
// together reach 20,000 (folders beyond that are recorded but not listed). The first listing
// error ends the whole walk with that error.
asio::awaitable<std::expected<DeepListing, bridge::BridgeError>> list_folder_items(
    FinderBridgeState& state, const storage::StorageSession& session, std::string start, KeepOnly keep_only);

}  // namespace fl::finder
