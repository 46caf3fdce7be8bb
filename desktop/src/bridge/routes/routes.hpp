#pragma once
// The Finder routes behind the route table, one function per route. Each runs after the caller
// check and yields the reply value or the route's error. Internal to the route table.
#include "bridge/bridge_server.hpp"
#include "bridge/routes/route_call.hpp"

#include <memory>

namespace fl::bridge::routes {

// Listings and lookups (listing_routes.cpp).
RouteTask list_route(RouteCall& call);         // GET /v1/list
RouteTask item_route(RouteCall& call);         // GET /v1/item
RouteTask materialize_route(RouteCall& call);  // POST /v1/materialize

// What Finder should fetch and re-read (pending_routes.cpp, changes_route.cpp).
RouteTask anchor_route(RouteCall& call);       // GET /v1/anchor
RouteTask pending_route(RouteCall& call);      // GET /v1/pending
RouteTask pending_ack_route(RouteCall& call);  // POST /v1/pending/ack
RouteTask working_set_route(RouteCall& call);  // GET /v1/working-set
RouteTask changes_route(RouteCall& call);      // GET /v1/changes

// Local state (state_routes.cpp).
RouteTask interest_route(RouteCall& call);  // POST /v1/interest
RouteTask presence_route(RouteCall& call);  // POST /v1/presence
RouteTask policy_route(RouteCall& call);    // POST /v1/policy

// Custom actions that end in the application's windows (action_routes.cpp).
RouteTask caption_send_route(RouteCall& call);         // POST /v1/caption-send
RouteTask assign_source_route(RouteCall& call);        // POST /v1/assign-source
RouteTask share_route(RouteCall& call);                // POST /v1/share
RouteTask watch_notifications_route(RouteCall& call);  // POST /v1/watch-notifications

// Structure edits (delete_route.cpp, folder_routes.cpp).
RouteTask delete_route(RouteCall& call);  // POST /v1/delete
RouteTask mkdir_route(RouteCall& call);   // POST /v1/mkdir
RouteTask move_route(RouteCall& call);    // POST /v1/move

// Uploads (upload_routes.cpp).
RouteTask upload_enqueue_route(RouteCall& call);  // POST /v1/upload-enqueue
RouteTask upload_route(RouteCall& call);          // POST /v1/upload
// The board entry "finder-up:" + path, "queued", while the body of /v1/upload streams in.
std::unique_ptr<UploadHold> begin_finder_upload_hold(std::string_view path, std::uint64_t total);

}  // namespace fl::bridge::routes
