// The JSON operations of FinderBridge, one per bridge route.
#include "finder_bridge.hpp"

namespace fl::finder_extension {

namespace {

using nlohmann::json;

// Turns a record decoder's failure into the one text callers see.
template <class T>
BridgeResult<T> decoded(std::expected<T, std::string> value) {
    // The decoder's own text is dropped here, so callers cannot tell one malformed reply from
    // another.
    if (!value) return std::unexpected(FinderBridgeError::message(std::string{kUnexpectedResponse}));
    return std::move(*value);
}

// For routes whose reply body the caller does not need: an error is passed on, and a body is
// ignored without being checked.
BridgeResult<void> nothing(const BridgeResult<json>& reply) {
    if (!reply) return std::unexpected(reply.error());
    return {};
}

}  // namespace

// Sends the request and decodes the reply only if sending succeeded. An error from send() is
// passed on unchanged, while a reply that decode rejects becomes the unexpected-response error.
// decode has to return a std::expected of T with a std::string error, as decoded() takes it.
template <class T, class Decode>
BridgeResult<T> FinderBridge::sendDecoded(std::string_view route, std::string_view method, const Query& query,
                                          const std::optional<json>& body, Decode decode) {
    auto reply = send(route, method, query, body);
    if (!reply) return std::unexpected(reply.error());
    return decoded<T>(decode(*reply));
}

BridgeResult<std::vector<FinderItemRecord>> FinderBridge::list(const std::string& path) {
    return collectedList("/v1/list", {{"path", path}});
}

// Returns no records itself, unlike list(): they go to taker, and the result tells only success or
// failure.
BridgeResult<void> FinderBridge::listEach(const std::string& path, const RecordTaker& taker) {
    return streamedList("/v1/list", {{"path", path}}, "items", taker);
}

BridgeResult<FinderItemRecord> FinderBridge::item(const std::string& path) {
    return sendDecoded<FinderItemRecord>("/v1/item", "GET", {{"path", path}}, std::nullopt, decode_item_record);
}

BridgeResult<FinderChangesResponse> FinderBridge::changes(std::uint64_t since, const std::optional<std::string>& folder) {
    Query query{{"since", std::to_string(since)}};
    // An absent folder and an empty one both leave the parameter out: since 42 with an empty
    // folder sends only since=42, and with folder /a it sends folder=/a as well.
    if (folder && !folder->empty()) query["folder"] = *folder;
    return sendDecoded<FinderChangesResponse>("/v1/changes", "GET", query, std::nullopt, decode_changes_response);
}

BridgeResult<std::uint64_t> FinderBridge::anchor() {
    return sendDecoded<std::uint64_t>("/v1/anchor", "GET", {}, std::nullopt, decode_anchor_response);
}

BridgeResult<FinderPendingResponse> FinderBridge::pending() {
    return sendDecoded<FinderPendingResponse>("/v1/pending", "GET", {}, std::nullopt, decode_pending_response);
}

BridgeResult<std::vector<FinderItemRecord>> FinderBridge::workingSet() {
    return collectedList("/v1/working-set", {});
}

BridgeResult<void> FinderBridge::ack(const std::vector<std::string>& paths) {
    // A string followed by a value makes one JSON member, so paths a and b go out as
    // {"paths":["a","b"]}; an empty list still sends an empty array.
    return nothing(send("/v1/pending/ack", "POST", {}, json{{"paths", paths}}));
}

BridgeResult<void> FinderBridge::touchFolder(const std::string& path, bool failed) {
    return nothing(send("/v1/interest", "POST", {}, json{{"path", path}, {"failed", failed}}));
}

BridgeResult<FinderItemRecord> FinderBridge::mkdir(const std::string& path) {
    // The path travels in the query and there is no body, although the method is POST.
    return sendDecoded<FinderItemRecord>("/v1/mkdir", "POST", {{"path", path}}, std::nullopt, decode_item_record);
}

BridgeResult<void> FinderBridge::remove(const std::string& path, bool recursive) {
    // recursive is sent in both cases, as 1 or 0, so a plain delete is stated rather than left to
    // a default.
    return nothing(send("/v1/delete", "POST", {{"path", path}, {"recursive", recursive ? "1" : "0"}}));
}

BridgeResult<FinderItemRecord> FinderBridge::move(const std::string& from, const std::string& to) {
    return sendDecoded<FinderItemRecord>("/v1/move", "POST", {}, json{{"from", from}, {"to", to}},
                                         decode_item_record);
}

BridgeResult<FinderItemRecord> FinderBridge::enqueueUpload(const std::string& path, const std::string& localPath,
                                                           std::int64_t size) {
    // The request carries the local path and the size, not the file's bytes.
    return sendDecoded<FinderItemRecord>("/v1/upload-enqueue", "POST", {},
                                         json{{"path", path}, {"localPath", localPath}, {"size", size}},
                                         decode_item_record);
}

// The result of send() is discarded, so a caller cannot see that a presence report failed.
void FinderBridge::setPresence(const std::string& path, const std::string& state, const std::string& version) {
    (void)send("/v1/presence", "POST", {}, json{{"path", path}, {"state", state}, {"version", version}});
}

BridgeResult<void> FinderBridge::materialize(const std::string& path) {
    // The list of files is decoded to check the reply and then dropped, so a malformed reply fails
    // the call, which nothing() would have let pass.
    auto files = sendDecoded<std::vector<std::string>>("/v1/materialize", "POST", {}, json{{"path", path}},
                                                      decode_materialize_response);
    if (!files) return std::unexpected(files.error());
    return {};
}

BridgeResult<FinderPolicyResponse> FinderBridge::policy(const std::string& path, const std::string& policy) {
    return sendDecoded<FinderPolicyResponse>("/v1/policy", "POST", {}, json{{"path", path}, {"policy", policy}},
                                             decode_policy_response);
}

BridgeResult<void> FinderBridge::sendToCaption(const std::vector<std::string>& paths) {
    return nothing(send("/v1/caption-send", "POST", {}, json{{"paths", paths}}));
}

BridgeResult<void> FinderBridge::assignSource(const std::string& path, const std::string& role) {
    return nothing(send("/v1/assign-source", "POST", {}, json{{"path", path}, {"role", role}}));
}

BridgeResult<void> FinderBridge::share(const std::string& path) {
    return nothing(send("/v1/share", "POST", {}, json{{"path", path}}));
}

BridgeResult<void> FinderBridge::openWatchNotifications(const std::string& path) {
    // As with the other calls that go through nothing(), success says only that send() succeeded,
    // not what the reply contained.
    return nothing(send("/v1/watch-notifications", "POST", {}, json{{"path", path}}));
}

}  // namespace fl::finder_extension
