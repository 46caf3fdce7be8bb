// GET /v1/list, GET /v1/item and POST /v1/materialize.
#include "bridge/routes/body_fields.hpp"
#include "bridge/routes/routes.hpp"
#include "bridge/storage_path.hpp"
#include "finder/item_lookup.hpp"

namespace fl::bridge::routes {

RouteTask list_route(RouteCall& call) {
    auto folder = query_storage_path(call.request.query);
    if (!folder) co_return std::unexpected(std::move(folder.error()));
    auto records = co_await finder::fetch_folder_listing(call.state, call.session, std::move(*folder));
    if (!records) co_return std::unexpected(std::move(records.error()));
    co_return JsonText::object({{"items", finder::item_records_json(*records)}});
}

RouteTask item_route(RouteCall& call) {
    auto path = query_storage_path(call.request.query);
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto record = co_await finder::find_storage_item(call.state, call.session, std::move(*path));
    if (!record) co_return std::unexpected(std::move(record.error()));
    co_return JsonText::raw(finder::item_record_json(*record));
}

namespace {

// The file itself, or every file of the folder's tree (bounded as the deep listing is).
asio::awaitable<std::expected<finder::FolderRecords, BridgeError>> files_to_fetch(RouteCall& call,
                                                                                  finder::FinderItemRecord item) {
    // A single file needs no listing; the record already looked up becomes a list of one.
    if (!item.directory) co_return finder::FolderRecords{std::move(item)};
    auto deep = co_await finder::list_folder_items(call.state, call.session, item.path, finder::KeepOnly::No);
    if (!deep) co_return std::unexpected(std::move(deep.error()));
    // Just the files are passed on, so an empty folder gives an empty list, which is still a
    // success.
    co_return std::move(deep->files);
}

}  // namespace

// The path is looked up first to learn whether it is a file or a folder, then expanded into files.
// Pending is changed after every step that can fail, so an error leaves the list as it was.
RouteTask materialize_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto item = co_await finder::find_storage_item(call.state, call.session, std::move(*path));
    if (!item) co_return std::unexpected(std::move(item.error()));
    auto files = co_await files_to_fetch(call, std::move(*item));
    if (!files) co_return std::unexpected(std::move(files.error()));

    // Repeating the request adds no duplicates. The reply still names every file found, including
    // those that were pending before.
    call.state.pending.with([&](finder::PendingList& pending) {
        for (const finder::FinderItemRecord& file : *files) pending.append_unique(file.path);
    });
    nlohmann::json paths = nlohmann::json::array();
    // This loop moves the paths out of the records, so it must come after the one that queues
    // them; the other way round, pending would receive moved-from strings.
    for (finder::FinderItemRecord& file : *files) paths.push_back(std::move(file.path));
    co_return nlohmann::json{{"files", std::move(paths)}};
}

}  // namespace fl::bridge::routes
