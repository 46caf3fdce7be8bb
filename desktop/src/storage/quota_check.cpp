/*
 * Decides whether an upload fits the account's quota. fetch_quota() asks the service for the used
 * and total bytes and adds the queued bytes and the new size to the used ones before comparing.
 * QuotaGate::admit() runs that check and the update of the shared counter under one mutex; it only
 * adds to the counter.
 */
#include "storage/quota_check.hpp"

#include "net/http_client.hpp"
#include "net/url_checks.hpp"
#include "storage/storage_server.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace fl::storage {

namespace {

constexpr std::chrono::milliseconds kQuotaLimit{20'000};

// Sticks at the largest value instead of wrapping, since a wrapped sum would look small and pass
// the quota comparison.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A JSON number that is a whole number of at least 0.
std::optional<std::uint64_t> whole_number(const nlohmann::json& reply, const char* key) {
    const auto found = reply.find(key);
    if (found == reply.end()) return std::nullopt;
    // The parser stores non-negative integers as unsigned. A value such as 3.0 is a float to it,
    // so it gives none, as do strings and negative numbers.
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        if (value >= 0) return static_cast<std::uint64_t>(value);
    }
    return std::nullopt;
}

// The service's quota answer, none for every reason to let the upload go ahead, or the text of
// a client that could not be built.
std::expected<std::optional<nlohmann::json>, std::string> ask_quota(const StorageSession& session, const std::string& base) {
    // The query carries the server address without trailing slashes, while the X-Server-Url header
    // below keeps them.
    std::string_view server = net::trim(session.server_url);
    while (server.ends_with('/')) server.remove_suffix(1);
    net::HttpRequest request{"GET",
                             base + "/api/quota/" + percent_encode(session.username) + "?server=" +
                                 percent_encode(server),
                             {},
                             {}};
    request.add_header("Authorization", "Bearer " + std::string{net::trim(session.app_token)});
    request.add_header("X-Username", std::string{net::trim(session.username)});
    request.add_header("X-Server-Url", std::string{net::trim(session.server_url)});

    net::HttpClientOptions options;
    options.total_limit = kQuotaLimit;
    auto client = net::HttpClient::create(std::move(options));
    // The one outcome reported as an error; from here on a failure gives none, which the caller
    // treats as a pass.
    if (!client) return std::unexpected(client.error());
    auto reply = client->send(std::move(request));
    if (!reply || reply->status() < 200 || reply->status() > 299) return std::nullopt;
    auto text = reply->read_all();
    if (!text) return std::nullopt;
    // The false argument turns parse exceptions off, so malformed text arrives as a discarded
    // value.
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace

std::expected<void, bridge::BridgeError> fetch_quota(const StorageSession& session, std::uint64_t size,
                                                     std::uint64_t queued_bytes, const QuotaRefusal& refusal) {
    // An empty file or a session without a token passes with no request made.
    if (size == 0 || net::trim(session.app_token).empty()) return {};
    const auto base = net::service_api_base(session.app_api_base);
    if (!base) return {};

    const auto asked = ask_quota(session, *base);
    if (!asked) return std::unexpected(bridge::BridgeError::network(asked.error()));
    const auto& reply = *asked;
    if (!reply) return {};

    // A missing or unusable used figure counts as 0, while a missing or zero total leaves no limit
    // to compare with, so the upload passes.
    const std::uint64_t used = whole_number(*reply, "used_quota_size").value_or(0);
    const auto total = whole_number(*reply, "total_quota_size");
    if (!total || *total == 0) return {};
    // With 900 used, 50 queued and a total of 1,000, a size of 50 just fits, while 60 makes 1,010
    // and is refused.
    const std::uint64_t needed = saturating_add(saturating_add(used, queued_bytes), size);
    if (needed <= *total) return {};
    return std::unexpected(bridge::storage_limit_error(refusal.notice, refusal.events, refusal.clock,
                                                       session.plan_key, bridge::QuotaKind::Storage));
}

std::expected<void, bridge::BridgeError> QuotaGate::admit(const StorageSession& session, std::uint64_t size,
                                                          std::atomic<std::uint64_t>& queued_bytes,
                                                          const QuotaRefusal& refusal) {
    // Held until the counter is updated. With 100 bytes free and two uploads of 60, the second
    // waits, then sees 60 queued and is refused.
    std::lock_guard hold(mutex_);
    auto checked = fetch_quota(session, size, queued_bytes.load(), refusal);
    // The size is also added when the check passed for want of a usable answer, so later checks
    // still count this upload.
    if (checked) queued_bytes.fetch_add(size);
    return checked;
}

}  // namespace fl::storage
