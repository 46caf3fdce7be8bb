/*
 * Offers the move to the service and stops there if the reply confirms it; otherwise the same pair
 * of paths goes to the storage server, whose status decides the result.
 */
#include "storage/storage_move.hpp"

#include "storage/service_api.hpp"
#include "storage/storage_server.hpp"

namespace fl::storage {

namespace {

constexpr std::chrono::milliseconds kMoveLimit{60'000};

// A failed call, a reply that is no object and any other mode all count as not done, so the second
// request follows.
bool service_did_it(const std::optional<nlohmann::json>& reply) {
    if (!reply || !reply->is_object()) return false;
    const auto mode = reply->find("mode");
    return mode != reply->end() && mode->is_string() && mode->get<std::string>() == "b2";
}

}  // namespace

std::expected<void, bridge::BridgeError> move_storage_item(const StorageSession& session, std::string_view from,
                                                           std::string_view to) {
    const nlohmann::json body{{"action", "rename"}, {"path", from}, {"to", to}};
    if (service_did_it(app_api_post(session, "/api/storage/files", body))) return {};

    StorageServerRequest request;
    request.method = "POST";
    // Encoding keeps a name from ending its query value early: "a&b" travels as "a%26b".
    request.endpoint = "file-actions/move?path=" + percent_encode(from) + "&target=" + percent_encode(to);
    request.time_limit = kMoveLimit;
    // Makes attach_body give this POST an empty body instead of none.
    request.content_length = 0;
    auto reply = storage_server_request(session, std::move(request));
    if (!reply) return std::unexpected(reply.error());
    const int status = reply->status();
    if (status >= 200 && status <= 299) return {};
    return std::unexpected(bridge::BridgeError::storage(net::remote_error_text(net::read_reply_text(*reply)),
                                                        static_cast<std::uint16_t>(status)));
}

}  // namespace fl::storage
