// POST /v1/mkdir and POST /v1/move: the service is asked first (object-store accounts are
// changed by it), the storage server otherwise; local state follows only what storage did.
#include "bridge/bridge_reply.hpp"
#include "bridge/routes/body_fields.hpp"
#include "bridge/routes/routes.hpp"
#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/item_lookup.hpp"
#include "finder/move_state.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/service_api.hpp"
#include "storage/service_delete.hpp"
#include "storage/storage_move.hpp"
#include "storage/storage_server.hpp"

namespace fl::bridge::routes {

namespace {

using MakeResult = std::expected<void, BridgeError>;

// True means the service has made the folder itself; on false mkdir_route goes on to the storage
// server.
bool service_made_folder(const storage::StorageSession& session, const std::string& path) {
    return storage::is_b2_answer(storage::app_api_post(session, "/api/storage/files", {{"action", "mkdir"}, {"path", path}}));
}

// The folder with its parents on the storage server; a folder that exists already counts as made.
MakeResult server_made_folder(const storage::StorageSession& session, const std::string& path) {
    storage::StorageServerRequest request;
    request.method = "POST";
    request.endpoint = "dirs?path=" + storage::percent_encode(path) + "&mkdir_parents=true";
    request.content_length = 0;
    auto reply = storage::storage_server_request(session, std::move(request));
    if (!reply) return std::unexpected(std::move(reply.error()));
    const int status = reply->status();
    if (status >= 200 && status <= 299) return {};
    // The body is read once, since both the already-exists check and the error message need its
    // text.
    const std::string text = net::read_reply_text(*reply);
    if (is_already_exists(static_cast<std::uint16_t>(status), text)) return {};
    std::string message = net::trim(text).empty() ? std::string{"Could not create that folder."} : net::remote_error_text(text);
    return std::unexpected(BridgeError::storage(std::move(message), static_cast<std::uint16_t>(status)));
}

// The change is recorded before the lookup, so it stays in the log even when the lookup fails. The
// path is taken by value because it has to last across the suspension.
RouteTask reply_created_folder(finder::FinderBridgeState& state, const storage::StorageSession& session, std::string path) {
    finder::record_change(state, path, finder::Change::Updated);
    auto record = co_await finder::find_storage_item(state, session, path);
    // A folder missing right after it was made means the creation did not take, so this becomes a
    // storage error; other lookup errors pass through unchanged.
    if (!record && record.error().code == BridgeErrorCode::NotFound)
        co_return std::unexpected(BridgeError::storage("The folder could not be created."));
    if (!record) co_return std::unexpected(std::move(record.error()));
    co_return JsonText::raw(finder::item_record_json(*record));
}

// Moves storage cannot make, refused before any local state is re-keyed.
std::optional<BridgeError> impossible_move(std::string_view from, std::string_view to) {
    if (from == finder::storage_root) return BridgeError::bad_request("Storage itself can\u2019t be moved.");
    // For example, moving /Storage/a to /Storage/a/b would put the folder below itself.
    if (finder::is_under(from, to)) return BridgeError::bad_request("A folder can\u2019t be moved into itself.");
    return std::nullopt;
}

}  // namespace

RouteTask mkdir_route(RouteCall& call) {
    auto path = query_storage_path(call.request.query);
    if (!path) co_return std::unexpected(std::move(path.error()));
    // The root is there already, so storage is not asked and the reply is a plain ok instead of an
    // item record.
    if (*path == finder::storage_root) co_return ok_value();
    const storage::StorageSession& session = call.session;
    const std::string& folder = *path;
    // Both attempts block, so they share one trip to the pool. Capturing by reference works
    // because this coroutine's frame stays suspended until they end.
    auto made = co_await storage::run_blocking([&]() -> MakeResult {
        if (service_made_folder(session, folder)) return {};
        return server_made_folder(session, folder);
    });
    if (!made) co_return std::unexpected(std::move(made.error()));
    co_return co_await reply_created_folder(call.state, call.session, *path);
}

// Upload state moves first, then storage, then the cached state. A refused rename can therefore be
// undone by restoring the uploads alone, as nothing else has been touched by then.
RouteTask move_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto from = body_path(*body, "from");
    if (!from) co_return std::unexpected(std::move(from.error()));
    auto to = body_path(*body, "to");
    if (!to) co_return std::unexpected(std::move(to.error()));
    if (auto refused = impossible_move(*from, *to)) co_return std::unexpected(std::move(*refused));

    // Kept until the rename is answered, because restore_upload_state() needs it to put the
    // uploads back under the old path.
    const finder::MovedUploads uploads = finder::move_upload_state(call.state, *from, *to);
    const bool moved = !uploads.empty();
    const storage::StorageSession& session = call.session;
    auto renamed = co_await storage::run_blocking([&] { return storage::move_storage_item(session, *from, *to); });
    // Storage may not know an item that is still an upload. Not-found therefore counts as success
    // when uploads were moved, while with no uploads moved it is an error like the rest.
    if (!renamed && !(moved && is_not_found(renamed.error()))) {
        if (moved) finder::restore_upload_state(call.state, uploads);
        co_return std::unexpected(std::move(renamed.error()));
    }

    const finder::PathSet affected = finder::move_cached_state(call.state, *from, *to);
    finder::record_change(call.state, *from, finder::Change::Deleted);
    finder::record_change(call.state, *to, finder::Change::Updated);
    // From here on the move stands: if this lookup fails the caller gets the error, but the moved
    // state and both recorded changes are not rolled back.
    auto record = co_await finder::find_storage_item(call.state, call.session, *to);
    if (!record) co_return std::unexpected(std::move(record.error()));
    // The version has to come from the fresh record, so this waits for the lookup at the new path.
    finder::update_presence_version(call.state, *to, record->version);
    finder::hold_moved_items(call.state, affected, *from, *to);
    co_return JsonText::raw(finder::item_record_json(*record));
}

}  // namespace fl::bridge::routes
