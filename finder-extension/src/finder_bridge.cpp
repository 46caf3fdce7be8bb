/*
 * Talks HTTP to the bridge on the local machine and maps what goes wrong to FinderBridgeError. A
 * call first obtains a connection, from the short-lived cache or from the candidate files, and
 * request() builds the URL and the authorization header from it. The request then goes through
 * perform(), which collects the whole reply, or through streamedList(), which decodes records as
 * bytes arrive. Transfer failures pass through lostTransfer(), which may drop the cached
 * connection so that the next call reads the file again; non-2xx replies pass through
 * throwIfNeeded(). The cache and the log-once flag are shared between tasks under logLock, which
 * is not held during file reads or transfers.
 */
#include "finder_bridge.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <stdexcept>

namespace fl::finder_extension {

namespace {

using namespace std::chrono_literals;
// Compared with a strict less-than, so a connection aged exactly 2000 ms is read anew.
constexpr auto kFreshFor = 2000ms;
// 256 shifted left by 20 is 268,435,456 bytes, or 256 MiB. It applies to collected replies and to
// the running total of a streamed one.
constexpr std::size_t kReplyLimit = 256U << 20U;

// Throws when the client cannot be created, unlike the request methods, which return their errors.
// Constructing a FinderBridge can therefore throw.
net::HttpClient make_session(std::chrono::milliseconds idle, std::chrono::milliseconds total) {
    net::HttpClientOptions options;
    options.total_limit = total;
    options.stall_limit = idle;
    options.direct = true;
    auto client = net::HttpClient::create(std::move(options));
    if (!client) throw std::runtime_error("Could not start the bridge client: " + client.error());
    return std::move(*client);
}

// Spelled out as ASCII ranges so that the result does not depend on the locale, as isalnum()
// would.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void append_encoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // char may be signed; without this cast a byte above 127 could become negative and the
        // shift below would index outside kHex. As an example, byte 0xC3 splits into 12 and 3 and
        // gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4U];
            out += kHex[byte & 15U];
        }
    }
}

}  // namespace

// The map yields names in sorted order, so equal queries give equal text. A path of "/a b" becomes
// "path=%2Fa%20b". No "?" is added here; request() puts it in front.
std::string encode_query(const Query& query) {
    std::string out;
    for (const auto& [name, value] : query) {
        if (!out.empty()) out += '&';
        append_encoded(out, name);
        out += '=';
        append_encoded(out, value);
    }
    return out;
}

// The upload session's stall limit equals its total of 86,400 s, one day, so a long pause does not
// end an upload early. The other two sessions give up after 60 s without progress or 3,600 s in
// total.
FinderBridge::FinderBridge(FinderBridgeSetup setup)
    : setup_(std::move(setup)),
      session(make_session(60s, 3600s)),
      uploadSession(make_session(86'400s, 86'400s)),
      downloadSession(make_session(60s, 3600s)) {
    // Filled in once here, so that connection() can call log without testing for an empty
    // function.
    if (!setup_.log) setup_.log = [](const std::string& line) { std::cerr << line << '\n'; };
}

// Hands out a copy made under the lock, so another task may forget or replace the cached
// connection while the caller uses its own.
std::optional<FinderConnection> FinderBridge::freshConnection() {
    const std::lock_guard hold{logLock};
    if (cached && setup_.clock->monotonic_now() - cachedAt < kFreshFor) return cached;
    return std::nullopt;
}

void FinderBridge::rememberConnection(const FinderConnection& connection) {
    const std::lock_guard hold{logLock};
    cached = connection;
    cachedAt = setup_.clock->monotonic_now();
}

// Requests already built keep their port and token; only later calls to connection() are affected.
void FinderBridge::forgetConnection() {
    const std::lock_guard hold{logLock};
    cached.reset();
    cachedAt = {};
}

// A path that cannot be determined is recorded in failures and gives an empty list. The loop in
// connection() then does not run, and the reason still reaches the log line.
std::vector<std::filesystem::path> FinderBridge::connectionURLs(std::vector<std::string>& failures) const {
    if (!setup_.candidates.empty()) return setup_.candidates;
    auto path = connection_file_path();
    if (!path) {
        failures.push_back(path.error());
        return {};
    }
    return {*path};
}

// The first candidate that can be read and decoded wins, and later ones are not opened. logLock is
// not recursive, so it must not be held here when freshConnection() or rememberConnection() is
// called. Two tasks may both find the cache stale and read the file; the later one to finish sets
// the cache.
BridgeResult<FinderConnection> FinderBridge::connection() {
    if (auto fresh = freshConnection()) return *fresh;
    std::vector<std::string> failures;
    for (const auto& candidate : connectionURLs(failures)) {
        auto bytes = read_connection_bytes(candidate);
        if (!bytes) {
            failures.push_back(candidate.string() + ": " + bytes.error());
            continue;
        }
        auto decoded = decode_finder_connection(*bytes);
        if (!decoded) {
            failures.push_back(candidate.string() + ": unreadable contents");
            continue;
        }
        rememberConnection(*decoded);
        return *decoded;
    }
    bool first = false;
    {
        const std::lock_guard hold{logLock};
        // Reads and sets the flag in one step under the lock, so of several tasks failing together
        // only one logs. The log function runs after the lock is released, so a slow one does not
        // hold up other tasks.
        first = !std::exchange(loggedReadFailure, true);
    }
    // The reasons name files and errno texts only; the token is never part of them.
    if (first) setup_.log("FerryLane connection unreadable: " + fmt::format("{}", fmt::join(failures, " | ")));
    return std::unexpected(FinderBridgeError::unauthenticated(std::string{kTurnDriveOn}));
}

BridgeResult<net::HttpRequest> FinderBridge::request(std::string_view route, std::string_view method,
                                                     const Query& query) {
    auto found = connection();
    if (!found) return std::unexpected(found.error());
    // The route follows the port directly in the URL, so "list" after port 8080 would read as
    // "8080list". The leading slash ends the port.
    if (route.empty() || route.front() != '/') return std::unexpected(FinderBridgeError::message(std::string{kCannotReach}));
    net::HttpRequest built;
    built.method = std::string{method};
    built.url = fmt::format("http://127.0.0.1:{}{}", found->port, route);
    if (!query.empty()) built.url += "?" + encode_query(query);
    built.time_limit = 60s;
    built.add_header("Authorization", "Bearer " + found->token);
    // back() must be the authorization header, so any further header has to be added after this
    // test.
    if (!net::is_valid_header(built.headers.back()))
        return std::unexpected(FinderBridgeError::message(std::string{kCannotReach}));
    return built;
}

// Sets lost in every case, so the caller need not initialise it. The four failures grouped below
// suggest that the stored port no longer leads to a running bridge; other failures leave the
// cached connection in use.
FinderBridgeError transfer_failure(const net::HttpError& error, bool& lost) {
    lost = false;
    switch (error.failure) {
    case net::HttpFailure::Cancelled: return FinderBridgeError::cancelled();
    case net::HttpFailure::Refused:
    case net::HttpFailure::Resolve:
    case net::HttpFailure::Reset:
    case net::HttpFailure::Closed:
        lost = true;
        return FinderBridgeError::unreachable(std::string{kLeaveDriveOn});
    default: return FinderBridgeError::message(std::string{kRequestFailed});
    }
}

std::unexpected<FinderBridgeError> FinderBridge::lostTransfer(const net::HttpError& error) {
    bool lost = false;
    auto mapped = transfer_failure(error, lost);
    if (lost) forgetConnection();
    return std::unexpected(std::move(mapped));
}

// Does not judge the status: a 404 with a body is a successful result here, and callers pass it to
// throwIfNeeded(). The caller picks the client and with it the time limits.
BridgeResult<BridgeReply> FinderBridge::perform(const net::HttpClient& client, net::HttpRequest request) {
    auto reply = client.send(std::move(request));
    if (!reply) return lostTransfer(reply.error());
    auto body = reply->read_all(kReplyLimit);
    if (!body) return lostTransfer(body.error());
    return BridgeReply{reply->status(), std::move(*body)};
}

BridgeResult<void> FinderBridge::streamedList(std::string_view route, const Query& query, std::string_view key,
                                              const RecordTaker& taker) {
    auto built = request(route, "GET", query);
    if (!built) return std::unexpected(built.error());
    auto reply = session.send(std::move(*built));
    if (!reply) return lostTransfer(reply.error());
    if (reply->status() < 200 || reply->status() > 299) {
        auto body = reply->read_all(kReplyLimit);
        if (!body) return lostTransfer(body.error());
        return std::unexpected(*throwIfNeeded(reply->status(), *body));
    }
    // Keeps the full transfer error, because pull can pass only a text through streamed_list() and
    // the kind of failure decides whether the connection is forgotten.
    std::optional<net::HttpError> transfer;
    std::size_t total = 0;
    const PullBytes pull = [&](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        auto got = reply->read(buffer);
        if (!got) {
            transfer = got.error();
            return std::unexpected(got.error().message);
        }
        total += *got;
        // The bytes just read are already counted, so a reply of exactly the limit passes and one
        // byte more stops it. This leaves transfer unset, so it ends as an unexpected response and
        // not as a lost connection.
        if (total > kReplyLimit) return std::unexpected("the reply is too big");
        return *got;
    };
    auto listed = streamed_list(pull, key, taker);
    // Must come before the test of listed: a broken transfer usually makes the decoding fail as
    // well, and would otherwise be reported as an unexpected response.
    if (transfer) return lostTransfer(*transfer);
    if (!listed) return std::unexpected(FinderBridgeError::message(std::string{kUnexpectedResponse}));
    return {};
}

// Gives all records or none: if the stream fails partway, those already collected are dropped with
// the vector.
BridgeResult<std::vector<FinderItemRecord>> FinderBridge::collectedList(std::string_view route, const Query& query) {
    std::vector<FinderItemRecord> records;
    const RecordTaker taker = [&](FinderItemRecord&& record) { records.push_back(std::move(record)); };
    auto listed = streamedList(route, query, "items", taker);
    if (!listed) return std::unexpected(listed.error());
    return records;
}

namespace {

// The code in the body decides before the status does. A 404 without a known code becomes a
// general message, not a not_found error, while the code "quota" gives the quota error under any
// refused status. Status 0 is looked at only when no code matched, and then a fixed text replaces
// the body's.
FinderBridgeError refusal(int status, std::string_view body) {
    const auto decoded = decode_error_body(body);
    std::string message = decoded.error.value_or(std::string{kRequestFailed});
    const std::string code = decoded.code.value_or("");
    if (code == "quota") return FinderBridgeError::quota(std::move(message));
    if (code == "not_found") return FinderBridgeError::not_found(std::move(message));
    if (code == "unauthenticated") return FinderBridgeError::unauthenticated(std::move(message));
    if (code == "unreachable") return FinderBridgeError::unreachable(std::move(message));
    if (status == 0) return FinderBridgeError::unreachable(std::string{kLeaveDriveOn});
    return FinderBridgeError::message(std::move(message));
}

}  // namespace

// Returns the error and throws nothing. The answered flag is false only for status 0, so callers
// can tell a refusal by the bridge from no answer at all.
std::optional<FinderBridgeError> throwIfNeeded(int status, std::string_view body) {
    if (status >= 200 && status <= 299) return std::nullopt;
    auto refused = refusal(status, body);
    refused.answered = status != 0;
    return refused;
}

BridgeResult<nlohmann::json> FinderBridge::send(std::string_view route, std::string_view method, const Query& query,
                                                const std::optional<nlohmann::json>& json) {
    auto built = request(route, method, query);
    if (!built) return std::unexpected(built.error());
    if (json) {
        try {
            built->body = json->dump();
        } catch (const nlohmann::json::exception& error) {
            // A text that is not UTF-8 cannot be sent as JSON; the call fails with that cause.
            return std::unexpected(FinderBridgeError::message(error.what()));
        }
        built->add_header("Content-Type", "application/json");
    }
    auto reply = perform(session, std::move(*built));
    if (!reply) return std::unexpected(reply.error());
    if (auto refused = throwIfNeeded(reply->status, reply->body)) return std::unexpected(std::move(*refused));
    auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
    // An empty body is not valid JSON, so a 2xx reply without one fails here too. A body of "null"
    // parses and is returned as it is.
    if (parsed.is_discarded()) return std::unexpected(FinderBridgeError::message(std::string{kUnexpectedResponse}));
    return parsed;
}

}  // namespace fl::finder_extension
