#pragma once
// Fetching one Storage file: the service's download answer, the GET that follows it and the
// judgement of its reply status. The Finder bridge's streamed download and the watch relay
// both go this way, so a file is fetched alike wherever it goes.
#include "bridge/bridge_error.hpp"
#include "finder/bridge_state.hpp"
#include "net/http_client.hpp"
#include "storage/storage_session.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fl::storage {

inline constexpr std::string_view kDownloadAddressRefused = "The storage download address was not accepted.";
inline constexpr std::string_view kDownloadTokenMissing = "The storage download is missing its token.";
inline constexpr std::string_view kFileGone = "That file is no longer in Storage.";

// Where the file's bytes come from: the object store (an accepted download address and the
// token for it), or, when this is empty, the storage server.
struct ObjectStoreTicket {
    std::string url;
    std::string token;  // trimmed, never empty
};
using DownloadSource = std::optional<ObjectStoreTicket>;

// Asks the service with {"action": "download", "path"}. A call that fails in any way means the
// storage server; {"stopped": true} is the download-allowance refusal (which also tells the
// windows); "mode": "b2" must carry an object-store download address and a token.
std::expected<DownloadSource, bridge::BridgeError> ask_download(finder::FinderBridgeState& state,
                                                                const StorageSession& session, std::string_view path);

// The total limit of a whole-file GET: 600 s at least, longer for a large known size (0:
// unknown), so that a slow link does not fail every large file. A stalled body still fails
// after kTransferStallLimit.
std::chrono::milliseconds download_time_limit(std::uint64_t known_size);

// The GET of the whole file (Range given: that byte range, inclusive). Object store: through
// the download client, 503 unreachable "Could not reach storage: …" when it cannot be sent.
// Storage server: "files?path=" + the encoded path, with storage_server_request's errors.
struct DownloadGet {
    const DownloadSource& source;
    std::string_view path;
    std::chrono::milliseconds time_limit;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range = std::nullopt;  // first, last byte
};
std::expected<net::HttpReply, bridge::BridgeError> send_download(const StorageSession& session, const DownloadGet& get,
                                                                 const net::CancelToken& cancel = {});

// What a refusing status means. Bridge: 429 and 503 slow the pacer down, 413 or a text naming
// the quota or allowance is the download-allowance refusal, anything else a storage error
// with the status and the text. Relay: only the text, cut to 300 characters.
enum class RefusalReading { Bridge, Relay };
// 2xx: nothing. 404: 404 not_found "That file is no longer in Storage.". Reads the body of
// any other reply.
std::expected<void, bridge::BridgeError> check_download_status(finder::FinderBridgeState& state,
                                                               const StorageSession& session, net::HttpReply& reply,
                                                               RefusalReading reading);

// The client of object-store downloads: 30 s to connect, no redirects (the request carries the
// token), kTransferStallLimit without a byte; each request sets its own total limit.
const net::HttpClient& download_http_client();

}  // namespace fl::storage
