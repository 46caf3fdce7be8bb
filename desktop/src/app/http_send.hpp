#pragma once
// http_send: the web interface's way to send a DELETE to the service's web API. Only https to
// the service domain and its sub-domains, only DELETE, only five request headers, no redirects
// followed. Answers {status, body} for every status; nothing of the request is logged.
#include "app/async_runtime.hpp"
#include "shell/invocation.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <string>

namespace fl::app {

struct HttpSendLimits {
    std::chrono::milliseconds total{60'000};
    std::chrono::milliseconds connect{20'000};
};

// The whole exchange, on the calling thread (the blocking pool).
std::expected<nlohmann::ordered_json, std::string> http_send_exchange(const shell::Invocation& call,
                                                                      std::string_view service_domain,
                                                                      const HttpSendLimits& limits = {});

// True for Accept, X-Username, X-Server-Url, Content-Type and Authorization, in any case.
bool forwardable_header(std::string_view name);

// The command: the exchange on the runtime's blocking pool, answered from there.
void http_send(AsyncRuntime& runtime, shell::Invocation call, std::string service_domain);

}  // namespace fl::app
