/*
 * Refuses every request except an authenticated GET for the anchor, and wraps that plain function
 * as a coroutine.
 */
#include "bridge/fallback_router.hpp"

#include "bridge/bridge_reply.hpp"
#include "bridge/bridge_token.hpp"

namespace fl::bridge {

BridgeError unknown_finder_request() { return BridgeError::not_found("Unknown Finder request."); }

BridgeReply fallback_route(const BridgeRequest& request, std::string_view token, const AnchorSource& anchor) {
    // Checked before the path, so a caller without the token cannot learn which routes exist.
    if (auto allowed = check_bridge_token(request.headers, token); !allowed) return std::unexpected(allowed.error());
    // Without an anchor source the answer is 1.
    if (request.method == "GET" && request.path == "/v1/anchor")
        return bridge_json_reply(nlohmann::json{{"anchor", anchor ? anchor() : std::uint64_t{1}}});
    return std::unexpected(unknown_finder_request());
}

std::function<asio::awaitable<BridgeReply>(BridgeRequest)> fallback_router(std::string token, AnchorSource anchor) {
    // The coroutine reads token and anchor from this closure, which must therefore outlive the
    // awaitable.
    return [token = std::move(token), anchor = std::move(anchor)](BridgeRequest request) -> asio::awaitable<BridgeReply> {
        co_return fallback_route(request, token, anchor);
    };
}

}  // namespace fl::bridge
