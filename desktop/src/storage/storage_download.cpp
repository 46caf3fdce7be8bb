/*
 * Fetches a stored file in three steps that depend on each other: ask_download picks the source,
 * send_download sends the GET to it, and check_download_status judges the reply before the caller
 * uses its body. A source with a ticket goes through one shared client with the ticket's token; an
 * empty source goes through storage_server_request with the session's credentials. In the Bridge
 * reading, a refusal by status or text ends in the same allowance error as a stopped answer from
 * the service.
 */
#include "storage/storage_download.hpp"

#include "bridge/bridge_text.hpp"
#include "bridge/storage_limit.hpp"
#include "net/url_checks.hpp"
#include "storage/service_api.hpp"
#include "storage/storage_server.hpp"
#include "storage/transfer_checks.hpp"
#include "storage/transfer_client.hpp"
#include "storage/upload_common.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>

namespace fl::storage {

namespace {

constexpr std::chrono::seconds kDownloadFloor{600};

net::HttpClient build_download_client() {
    net::HttpClientOptions options;
    options.total_limit = kTransferTotalLimit;
    options.connect_limit = kTransferConnectLimit;
    options.redirects.max_hops = 0;
    options.stall_limit = kTransferStallLimit;
    auto client = net::HttpClient::create(std::move(options));
    // Creation fails only when the transfer library itself cannot start; nothing can be sent then.
    if (!client) throw std::runtime_error("Could not create HTTP client: " + client.error());
    return std::move(*client);
}

bridge::BridgeError download_refusal(finder::FinderBridgeState& state, const StorageSession& session) {
    return bridge::storage_limit_error(state.storage_limit_at, state.app.events, state.clock, session.plan_key,
                                       bridge::QuotaKind::Download);
}

std::string range_value(const std::pair<std::uint64_t, std::uint64_t>& range) {
    // Both ends count: {0, 499} becomes "bytes=0-499", which asks for 500 bytes.
    return fmt::format("bytes={}-{}", range.first, range.second);
}

}  // namespace

const net::HttpClient& download_http_client() {
    // Built by the first call and shared by later ones. The language makes this initialization
    // thread-safe, and if the build throws, the next call tries it again.
    static const net::HttpClient client = build_download_client();
    return client;
}

std::chrono::milliseconds download_time_limit(std::uint64_t known_size) {
    // Size 0 gives nothing to scale by, so the floor of 600 s stands alone.
    if (known_size == 0) return kDownloadFloor;
    return scaled_total_limit(known_size, kDownloadFloor);
}

std::expected<DownloadSource, bridge::BridgeError> ask_download(finder::FinderBridgeState& state,
                                                                const StorageSession& session, std::string_view path) {
    const auto answer = app_api_post(session, "/api/storage/files", {{"action", "download"}, {"path", path}});
    if (!answer || !answer->is_object()) return DownloadSource{};
    // Tested before the mode, so a stopped answer is a refusal even if it also names a mode.
    if (true_member(*answer, "stopped")) return std::unexpected(download_refusal(state, session));
    if (text_member(*answer, "mode") != "b2") return DownloadSource{};
    std::string url = text_member(*answer, "url");
    // The token will be sent to this address, so the address is checked before a ticket exists. A
    // refused address is an error, not a reason to turn to the storage server.
    if (!net::object_store_url(url, net::ObjectStoreUse::Download))
        return std::unexpected(bridge::BridgeError::storage(std::string{kDownloadAddressRefused}));
    const std::string authorization = text_member(*answer, "authorization");
    // The view points into authorization, which must outlive it; the ticket gets its own copy of
    // the text.
    const std::string_view token = bridge::trim_unicode(authorization);
    if (token.empty()) return std::unexpected(bridge::BridgeError::storage(std::string{kDownloadTokenMissing}));
    return DownloadSource{ObjectStoreTicket{std::move(url), std::string{token}}};
}

std::expected<net::HttpReply, bridge::BridgeError> send_download(const StorageSession& session, const DownloadGet& get,
                                                                 const net::CancelToken& cancel) {
    if (!get.source) {
        StorageServerRequest request;
        request.endpoint = "files?path=" + percent_encode(get.path);
        request.time_limit = get.time_limit;
        return storage_server_request(session, std::move(request));
    }
    net::HttpRequest request{"GET", get.source->url, {}, {}, get.time_limit};
    request.add_header("Authorization", get.source->token);
    if (get.range) request.add_header("Range", range_value(*get.range));
    auto reply = download_http_client().send(std::move(request), cancel);
    if (!reply) return std::unexpected(bridge::BridgeError::unreachable("Could not reach storage: " + reply.error().message));
    return std::move(*reply);
}

std::expected<void, bridge::BridgeError> check_download_status(finder::FinderBridgeState& state,
                                                               const StorageSession& session, net::HttpReply& reply,
                                                               RefusalReading reading) {
    const int status = reply.status();
    if (status >= 200 && status <= 299) return {};
    if (status == 404) return std::unexpected(bridge::BridgeError::not_found(std::string{kFileGone}));
    // Success has returned by now, so a good reply reaches the caller with its body unread.
    const std::string text = net::read_reply_text(reply);
    // Returns before the pacer and the allowance test, so a refused relay neither slows transfers
    // nor raises the allowance refusal.
    if (reading == RefusalReading::Relay) return std::unexpected(bridge::BridgeError::storage(net::remote_error_text(text)));
    if (status == 429 || status == 503) state.pacer->slow_down_transfers();
    // Not exclusive with the line above: a 429 whose text names the quota slows the pacer and then
    // returns the allowance refusal.
    if (status == 413 || mentions_any(text, {"quota", "allowance"})) return std::unexpected(download_refusal(state, session));
    return std::unexpected(
        bridge::BridgeError::storage(net::remote_error_text(text), static_cast<std::uint16_t>(status)));
}

}  // namespace fl::storage
