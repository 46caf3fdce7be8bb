#include "storage/service_api.hpp"

#include "net/http_client.hpp"
#include "net/url_checks.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace fl::storage {

namespace {

constexpr int kStoppedStatus = 413;

std::optional<nlohmann::json> parse_json(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// One client per pair of limits for the whole process, so that the calls around an upload
// (session, completion, part URLs) find the connection of the call before open instead of
// paying a new TLS handshake each. Copies share the connections; the map only grows by the
// few distinct limits callers use.
std::optional<net::HttpClient> service_client(const ApiTimeLimits& limits) {
    static std::mutex mutex;
    static std::map<std::pair<std::int64_t, std::int64_t>, net::HttpClient> clients;
    const std::pair<std::int64_t, std::int64_t> key{limits.total.count(), limits.connect.count()};
    std::lock_guard hold(mutex);
    if (const auto found = clients.find(key); found != clients.end()) return found->second;
    net::HttpClientOptions options;
    options.total_limit = limits.total;
    options.connect_limit = limits.connect;
    auto client = net::HttpClient::create(std::move(options));
    if (!client) return std::nullopt;
    return clients.emplace(key, std::move(*client)).first->second;
}

}  // namespace

std::optional<nlohmann::json> app_api_post(const StorageSession& session, std::string_view path,
                                           const nlohmann::json& body, ApiTimeLimits limits) {
    const auto base = net::service_api_base(session.app_api_base);
    const std::string_view token = net::trim(session.app_token);
    if (!base || token.empty()) return std::nullopt;

    const auto client = service_client(limits);
    if (!client) return std::nullopt;

    net::HttpRequest request{"POST", *base + std::string{path}, {}, {}};
    request.add_header("Authorization", "Bearer " + std::string{token});
    request.add_header("X-Username", std::string{net::trim(session.username)});
    request.add_header("X-Server-Url", std::string{net::trim(session.server_url)});
    request.add_header("Content-Type", "application/json");
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto reply = client->send(std::move(request));
    if (!reply) return std::nullopt;
    auto text = reply->read_all();
    const std::string_view received = text ? std::string_view{*text} : std::string_view{};
    if (reply->status() == kStoppedStatus) return nlohmann::json{{"stopped", true}};
    if (reply->status() < 200 || reply->status() > 299) return std::nullopt;
    return parse_json(received);
}

bool is_stopped_reply(const nlohmann::json& reply) {
    if (!reply.is_object()) return false;
    const auto stopped = reply.find("stopped");
    return stopped != reply.end() && stopped->is_boolean() && stopped->get<bool>();
}

}  // namespace fl::storage
