/*
 * Gives uploads their common handling of replies and failures. JSON members are read leniently, so
 * a missing or mistyped one counts as empty or false, and statuses are sorted into those worth a
 * second attempt and those that call for less parallelism. The send turns one body into either the
 * reply text or an AttemptFailure that carries the error and whether the local file caused it.
 */
#include "storage/upload_common.hpp"

#include "bridge/storage_limit.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "storage/transfer_client.hpp"

namespace fl::storage {

std::string text_member(const nlohmann::json& reply, std::string_view name) {
    if (!reply.is_object()) return {};
    const auto found = reply.find(name);
    return found != reply.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

bool true_member(const nlohmann::json& reply, std::string_view name) {
    if (!reply.is_object()) return false;
    const auto found = reply.find(name);
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

bridge::BridgeError quota_refusal(finder::FinderBridgeState& state, const StorageSession& session) {
    return bridge::storage_limit_error(state.storage_limit_at, state.app.events, state.clock, session.plan_key,
                                       bridge::QuotaKind::Storage);
}

bridge::BridgeError refusal_error(int status, std::string_view text) {
    // A reply of nothing but whitespace counts as blank, so the message falls back to the status,
    // as in "Upload failed (503)".
    std::string message =
        net::trim(text).empty() ? "Upload failed (" + std::to_string(status) + ")" : net::remote_error_text(text);
    return bridge::BridgeError::storage(std::move(message), static_cast<std::uint16_t>(status));
}

bool is_retried_status(std::uint16_t status) {
    return status == 401 || status == 408 || status == 429 || status == 500 || status == 503;
}

// Of the retried statuses, 401, 408 and 500 do not count as a sign of overload, so they leave the
// slot limit alone.
bool slows_down(std::uint16_t status) { return status == 429 || status == 503; }

std::expected<std::string, AttemptFailure> send_to_object_store(ObjectStoreSend send, const net::CancelToken& cancel) {
    net::HttpRequest request{"POST", std::move(send.url), std::move(send.headers), std::move(send.body)};
    request.time_limit = send.time_limit;
    auto reply = transfer_http_client().send(std::move(request), cancel);
    if (!reply) {
        // Checked before the network error, because a body that cannot read its file makes the
        // send fail as well. The flag true marks the failure as local, where another attempt
        // cannot help.
        if (send.local_failure != nullptr && *send.local_failure)
            return std::unexpected(AttemptFailure{bridge::BridgeError::storage(**send.local_failure), true});
        return std::unexpected(AttemptFailure{bridge::BridgeError::unreachable("Could not reach storage: " + reply.error().message)});
    }
    const int status = reply->status();
    const std::string text = net::read_reply_text(*reply);
    if (status >= 200 && status <= 299) return text;
    return std::unexpected(AttemptFailure{refusal_error(status, text)});
}

std::string last_segment(std::string_view path) {
    // A path that ends in "/" gives an empty name.
    const auto slash = path.rfind('/');
    return std::string{slash == std::string_view::npos ? path : path.substr(slash + 1)};
}

}  // namespace fl::storage
