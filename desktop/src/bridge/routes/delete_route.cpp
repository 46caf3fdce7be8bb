// POST /v1/delete: uploads under the path are cancelled first, then the item goes from
// Storage (through the service for object-store accounts, else the storage server; a folder
// tree child by child, innermost first), and only a confirmed delete is recorded.
#include "bridge/bridge_reply.hpp"
#include "bridge/routes/routes.hpp"
#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/folder_listing.hpp"
#include "finder/item_lookup.hpp"
#include "finder/upload_queue.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/service_delete.hpp"
#include "storage/storage_server.hpp"

namespace fl::bridge::routes {

namespace {

using storage::DeleteOutcome;
using storage::ServiceDelete;
using storage::StorageItemKind;
using finder::Recursive;
using DeleteResult = std::expected<void, BridgeError>;

BridgeError folder_not_empty() {
    return BridgeError::storage("That folder still has files in it. Move or delete them first.", 409);
}
BridgeError still_in_storage() { return BridgeError::storage("That item is still in Storage. Try deleting it again.", 502); }

// Only the key "recursive" with the value "1" asks for a whole tree; the last one counts.
Recursive recursive_flag(std::string_view query) {
    Recursive recursive = Recursive::No;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const auto equals = pair.find('=');
        // Nothing is percent-decoded here. "recursive=1&recursive=0" gives No, and so does a bare
        // "recursive", since each later occurrence overwrites the earlier one.
        if (pair.substr(0, equals) == "recursive")
            recursive = equals != std::string_view::npos && pair.substr(equals + 1) == "1" ? Recursive::Yes : Recursive::No;
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    }
    return recursive;
}

asio::awaitable<ServiceDelete> ask_service(const storage::StorageSession& session, const std::string& path) {
    // Capturing by reference works because this coroutine stays suspended, with its arguments
    // alive, until the blocking call has finished.
    co_return co_await storage::run_blocking([&] { return storage::service_delete(session, path); });
}

asio::awaitable<std::expected<DeleteOutcome, BridgeError>> delete_item(const storage::StorageSession& session,
                                                                       const std::string& path, StorageItemKind kind) {
    co_return co_await storage::run_blocking([&] { return storage::delete_storage_item(session, path, kind); });
}

// A folder with no items, or the 409 refusal; listing errors pass through.
asio::awaitable<DeleteResult> require_empty(finder::FinderBridgeState& state, const storage::StorageSession& session,
                                            const std::string& path) {
    auto listing = co_await finder::fetch_folder_listing(state, session, path);
    if (!listing) co_return std::unexpected(std::move(listing.error()));
    if (!listing->empty()) co_return std::unexpected(folder_not_empty());
    co_return DeleteResult{};
}

// Storage does not list the item in its parent: it is deleted as whatever kind storage has.
asio::awaitable<DeleteResult> delete_unlisted(finder::FinderBridgeState& state, const storage::StorageSession& session,
                                              const std::string& path, Recursive recursive) {
    // Empty means the service has not been asked yet, which keeps the last step from asking a
    // second time.
    std::optional<ServiceDelete> service;
    if (recursive == Recursive::No) {
        // A listing error ends the delete here too, before any delete is attempted.
        if (auto empty = co_await require_empty(state, session, path); !empty) co_return empty;
    } else {
        service = co_await ask_service(session, path);
        if (service == ServiceDelete::Handled) co_return DeleteResult{};
    }
    // With the kind unknown, both are tried. An error from the file attempt is held back, because
    // the folder attempt may still succeed.
    auto as_file = co_await delete_item(session, path, StorageItemKind::File);
    if (as_file && *as_file == DeleteOutcome::Deleted) co_return DeleteResult{};
    auto as_folder = co_await delete_item(session, path, StorageItemKind::Folder);
    if (as_folder && *as_folder == DeleteOutcome::Deleted) co_return DeleteResult{};
    // Neither attempt deleted anything, so an error now counts; the file attempt's error takes
    // precedence over the folder's.
    if (!as_file) co_return std::unexpected(std::move(as_file.error()));
    if (!as_folder) co_return std::unexpected(std::move(as_folder.error()));
    // Both attempts ended without an error and without a delete. A plain delete asks the service
    // only now; a recursive one reuses its earlier answer.
    if (!service) service = co_await ask_service(session, path);
    // Here Failed becomes an error, whereas the earlier checks look just for Handled and otherwise
    // go on to the storage server. Any other answer counts as done, since nothing was found to
    // delete.
    if (*service == ServiceDelete::Failed) co_return std::unexpected(still_in_storage());
    co_return DeleteResult{};
}

// Deleted or already missing are both done.
DeleteResult ended(std::expected<DeleteOutcome, BridgeError> deleted) {
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    return {};
}

}  // namespace

// Declared here only: the route is its one caller.
asio::awaitable<DeleteResult> delete_storage_path(finder::FinderBridgeState& state, const storage::StorageSession& session,
                                                  std::string path, Recursive recursive);

// Picks the way by what the lookup finds: an unlisted item, a folder that must be empty, a file,
// or a whole tree. The path is taken by value because the coroutine needs it across many
// suspensions, and the recursion gives each child its own copy.
asio::awaitable<DeleteResult> delete_storage_path(finder::FinderBridgeState& state, const storage::StorageSession& session,
                                                  std::string path, Recursive recursive) {
    auto item = co_await finder::find_storage_item(state, session, path);
    // Not found is no failure at this point: the parent may not list an item that storage can
    // still delete.
    if (!item && item.error().code != BridgeErrorCode::NotFound) co_return std::unexpected(std::move(item.error()));
    if (!item) co_return co_await delete_unlisted(state, session, path, recursive);

    if (item->directory && recursive == Recursive::No) {
        // The emptiness check must precede both the service and the storage server, as either
        // could otherwise remove a folder that still has items.
        if (auto empty = co_await require_empty(state, session, path); !empty) co_return empty;
        if (co_await ask_service(session, path) == ServiceDelete::Handled) co_return DeleteResult{};
        auto deleted = co_await delete_item(session, path, StorageItemKind::Folder);
        co_return ended(std::move(deleted));
    }
    // Reached by files and by recursive folder deletes. When the service handles a folder, the
    // walk over its children is skipped.
    if (co_await ask_service(session, path) == ServiceDelete::Handled) co_return DeleteResult{};
    if (!item->directory) {
        auto deleted = co_await delete_item(session, path, StorageItemKind::File);
        co_return ended(std::move(deleted));
    }

    auto listing = co_await finder::fetch_folder_listing(state, session, path);
    if (!listing) co_return std::unexpected(std::move(listing.error()));
    // One child after the other; the first refusal ends the walk, deleted children stay deleted.
    for (const finder::FinderItemRecord& child : *listing) {
        std::string child_path = child.path;
        // Each child goes through the full procedure again, with its own lookup and service
        // request. For a folder a holding b/c.txt, the storage server deletes c.txt, then b, then
        // a, if the service handles none of them.
        auto deleted = co_await delete_storage_path(state, session, std::move(child_path), Recursive::Yes);
        if (!deleted) co_return deleted;
    }
    // The folder itself comes last, once each listed child has ended without an error.
    auto folder_deleted = co_await delete_item(session, path, StorageItemKind::Folder);
    co_return ended(std::move(folder_deleted));
}

RouteTask delete_route(RouteCall& call) {
    auto path = query_storage_path(call.request.query);
    if (!path) co_return std::unexpected(std::move(path.error()));
    // Must stay ahead of cancel_uploads, or a refused request for the root would still cancel
    // uploads.
    if (*path == finder::storage_root)
        co_return std::unexpected(BridgeError::bad_request("Storage itself can\u2019t be deleted."));
    const Recursive recursive = recursive_flag(call.request.query);
    // Read before the cancel below, because afterwards the queue could no longer tell whether an
    // upload had been waiting.
    const bool pending = finder::upload_pending_for(call.state, *path, recursive);
    finder::cancel_uploads(call.state, *path, recursive);
    auto deleted = co_await delete_storage_path(call.state, call.session, *path, recursive);
    // With an upload pending, not found counts as success: the item had not reached storage, and
    // cancelling the upload was the delete. Without one, not found goes back as an error; other
    // errors do so in both cases, and the uploads stay cancelled.
    if (!deleted && !(pending && is_not_found(deleted.error()))) co_return std::unexpected(std::move(deleted.error()));
    finder::record_change(call.state, *path, finder::Change::Deleted);
    co_return ok_value();
}

}  // namespace fl::bridge::routes
