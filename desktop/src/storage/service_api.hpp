#pragma once
// The JSON client of the service web API. Calls with the same time limits share one client,
// and so its open connections to the service; nothing else is kept between calls. It blocks
// the calling thread for the whole exchange: from async code, run it on the blocking pool.
#include "storage/storage_session.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string_view>

namespace fl::storage {

struct ApiTimeLimits {
    std::chrono::milliseconds total{60'000};
    std::chrono::milliseconds connect{20'000};
};

// POSTs body as compact JSON to appApiBase + path with the session's bearer token, user name
// and server URL. A 2xx JSON answer is returned; status 413 always gives {"stopped": true},
// the storage-full refusal. Every other outcome (no base or token, a base off the service
// domain, a failed send, another status, a body that is not JSON) is none. No redirect is
// followed, since the request carries the bearer token.
std::optional<nlohmann::json> app_api_post(const StorageSession& session, std::string_view path,
                                           const nlohmann::json& body, ApiTimeLimits limits = {});

// True for the {"stopped": true} answer.
bool is_stopped_reply(const nlohmann::json& reply);

}  // namespace fl::storage
