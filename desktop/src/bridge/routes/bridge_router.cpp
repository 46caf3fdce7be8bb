/*
 * Authenticates a Finder request, finds its handler in a fixed table and turns the handler's value
 * into a reply. route_bridge_request gathers the state, session and request into one RouteCall
 * that lives in its own coroutine frame while the handler runs. finder_bridge_routes packages this
 * router, the download route and the upload hold for the transport, sharing ownership of the drive
 * state with the routes that need it.
 */
#include "bridge/routes/bridge_router.hpp"

#include "bridge/bridge_reply.hpp"
#include "bridge/bridge_token.hpp"
#include "bridge/routes/download_route.hpp"
#include "bridge/routes/routes.hpp"
#include "storage/current_session.hpp"

#include <array>
#include <string_view>

namespace fl::bridge {

namespace {

using routes::RouteCall;
using routes::RouteTask;

struct Route {
    std::string_view method;
    std::string_view path;
    // The handler takes the call by reference, so whoever runs it must keep the RouteCall alive
    // until the awaited task ends.
    RouteTask (*run)(RouteCall&);
};

// A request reaches a handler only through a row here. No method and path pair occurs twice, so
// the order of the rows does not affect the result.
constexpr std::array route_table{
    Route{"GET", "/v1/list", routes::list_route},
    Route{"GET", "/v1/item", routes::item_route},
    Route{"GET", "/v1/anchor", routes::anchor_route},
    Route{"GET", "/v1/pending", routes::pending_route},
    Route{"GET", "/v1/changes", routes::changes_route},
    Route{"GET", "/v1/working-set", routes::working_set_route},
    Route{"POST", "/v1/pending/ack", routes::pending_ack_route},
    Route{"POST", "/v1/interest", routes::interest_route},
    Route{"POST", "/v1/presence", routes::presence_route},
    Route{"POST", "/v1/mkdir", routes::mkdir_route},
    Route{"POST", "/v1/delete", routes::delete_route},
    Route{"POST", "/v1/move", routes::move_route},
    Route{"POST", "/v1/upload-enqueue", routes::upload_enqueue_route},
    Route{"POST", "/v1/upload", routes::upload_route},
    Route{"POST", "/v1/materialize", routes::materialize_route},
    Route{"POST", "/v1/policy", routes::policy_route},
    Route{"POST", "/v1/caption-send", routes::caption_send_route},
    Route{"POST", "/v1/assign-source", routes::assign_source_route},
    Route{"POST", "/v1/share", routes::share_route},
    Route{"POST", "/v1/watch-notifications", routes::watch_notifications_route},
};

// The pointer refers to the constant table and stays valid; null means no match. A known path with
// another method, such as POST /v1/list, is null as well and so ends in the same 404.
const Route* find_route(std::string_view method, std::string_view path) {
    for (const Route& route : route_table)
        if (route.method == method && route.path == path) return &route;
    return nullptr;
}

}  // namespace

BridgeError unknown_finder_request() { return BridgeError::not_found("Unknown Finder request."); }

// Both parameters are taken by value so that the coroutine frame owns them across its suspensions.
asio::awaitable<BridgeReply> route_bridge_request(BridgeRequest request,
                                                  std::shared_ptr<finder::FinderBridgeState> state) {
    if (auto allowed = check_bridge_token(request.headers, state->token); !allowed)
        co_return std::unexpected(std::move(allowed.error()));
    auto session = state->session.with(storage::current_session);
    if (!session) co_return std::unexpected(std::move(session.error()));
    const Route* route = find_route(request.method, request.path);
    if (route == nullptr) co_return std::unexpected(unknown_finder_request());

    // Bound before state is moved from on the next line; the shared pointer inside call then keeps
    // the referenced object alive.
    finder::FinderBridgeState& held = *state;
    RouteCall call{std::move(state), held, std::move(*session), std::move(request)};
    routes::RouteValue value = co_await route->run(call);
    if (!value) co_return std::unexpected(std::move(value.error()));
    co_return bridge_json_text_reply(value->text());
}

BridgeRoutes finder_bridge_routes(std::shared_ptr<finder::FinderBridgeState> state) {
    BridgeRoutes bridge_routes;
    bridge_routes.token = state->token;
    // An asio awaitable starts when it is awaited, and the captured state is read then, so the
    // stored function must outlive the awaitable it returned.
    bridge_routes.route = [state](BridgeRequest request) -> asio::awaitable<BridgeReply> {
        co_return co_await route_bridge_request(std::move(request), state);
    };
    bridge_routes.download = [state](BridgeRequest request, asio::ip::tcp::socket& socket) -> asio::awaitable<void> {
        co_await routes::download_route(state, std::move(request), socket);
    };
    bridge_routes.begin_upload_hold = routes::begin_finder_upload_hold;
    return bridge_routes;
}

}  // namespace fl::bridge
