#pragma once
// The one HTTPS client of the back end, over libcurl. Every native transfer goes through it.
//
// A send blocks the calling thread (from async code, run it on the blocking pool) until the
// reply head has arrived, then hands back an HttpReply from which the caller pulls the body at
// its own pace: nothing more is read from the socket while the caller does not ask for it.
//
// Fixed behaviour: no automatic decompression, no "Expect: 100-continue", system proxy
// settings from the environment (unless the options say direct), the system's certificate store (development builds also trust
// the test certificate authority of the build settings), http and https only. Redirects are
// returned as replies unless the options ask to follow them; then every hop must pass the
// caller's rule, and Authorization and Cookie headers are dropped when the host changes.
#include "net/http_request.hpp"
#include "net/url.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace fl::net {

struct RedirectPolicy {
    int max_hops = 0;  // 0: a redirect is the reply
    std::function<bool(const ParsedUrl&)> allow;
};

struct HttpClientOptions {
    // From the start of the send until the reply body has been read to its end.
    std::chrono::milliseconds total_limit{60'000};
    std::optional<std::chrono::milliseconds> connect_limit;  // none: only the total limit
    RedirectPolicy redirects;
    // No byte moving either way for this long fails the transfer as timed out; a reply the
    // caller is not reading does not count as stalled. None: only the total limit.
    std::optional<std::chrono::milliseconds> stall_limit;
    // Never through a proxy, whatever the environment says: for loopback peers, where a proxy
    // would receive the request and the credentials it carries.
    bool direct = false;
};

struct ReplyHead {
    int status = 0;
    std::vector<HttpHeader> headers;  // in arrival order, names as sent

    // The first header of that name, in any case.
    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::uint64_t> content_length() const;
};

// Receives body bytes in order. Blocking in it is back-pressure; an error text stops the read.
using BodyConsumer = std::function<std::expected<void, std::string>(std::span<const char>)>;

class Transfer;

// A reply whose head has arrived. Move-only; dropping it ends the transfer.
class HttpReply {
public:
    explicit HttpReply(std::unique_ptr<Transfer> transfer);
    HttpReply(HttpReply&&) noexcept;
    HttpReply& operator=(HttpReply&&) noexcept;
    ~HttpReply();

    const ReplyHead& head() const;
    int status() const { return head().status; }

    // The next body bytes; 0 once the body has ended.
    std::expected<std::size_t, HttpError> read(std::span<char> buffer);
    // Whether the transfer has ended, so reads no longer wait for the network.
    bool arrived() const;
    // The body bytes that reads can take now without waiting.
    std::size_t buffered() const;
    // The whole body; more than max_bytes fails.
    std::expected<std::string, HttpError> read_all(std::size_t max_bytes = kDefaultBodyLimit);
    // Every body byte to the consumer; the count of bytes it took. A consumer's error comes
    // back as HttpFailure::Consumer with its text unchanged.
    std::expected<std::uint64_t, HttpError> read_into(const BodyConsumer& consumer);

    static constexpr std::size_t kDefaultBodyLimit = 64U << 20U;

private:
    std::unique_ptr<Transfer> transfer_;
};

class HttpClient;

// A send begun without waiting, for a caller that waits on an event loop of its own. While
// read_socket() names a socket, the caller may wait there for it to have bytes (or for
// step_limit() to pass) and call advance(); once ready(), finish() hands over the reply at
// once. Whatever else it waits for, finish() waits for as send() does, on its caller's thread.
class PendingSend {
public:
    PendingSend(PendingSend&&) noexcept;
    PendingSend& operator=(PendingSend&&) noexcept;
    ~PendingSend();

    // The reply head is here, or the send has failed.
    bool ready() const;
    // The one socket the send waits to read, or -1 when it waits for anything else: a new
    // connection, a body still to write, a redirect to follow.
    int read_socket() const;
    std::chrono::milliseconds step_limit() const;
    // Moves the send on with what has arrived (`readable`: its socket has bytes).
    void advance(bool readable);
    // The reply, following redirects as the client's options say.
    std::expected<HttpReply, HttpError> finish();

private:
    friend class HttpClient;
    struct State;
    explicit PendingSend(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class HttpClient {
public:
    // A client with these options; fails when the transfer library cannot start.
    static std::expected<HttpClient, std::string> create(HttpClientOptions options);

    // Sends the request and waits for the reply head. Connections are kept between the sends
    // of one client (and its copies), never across clients.
    std::expected<HttpReply, HttpError> send(HttpRequest request, const CancelToken& cancel = {}) const;
    // Begins a send. A request with a small body in memory, for a place the client holds a
    // connection to, is written at once; anything else waits for the first step or finish().
    PendingSend begin(HttpRequest request, const CancelToken& cancel = {}) const;

    const HttpClientOptions& options() const { return *options_; }

private:
    friend class PendingSend;
    struct Shared;
    HttpClient(std::shared_ptr<const HttpClientOptions> options, std::shared_ptr<Shared> shared);

    std::shared_ptr<const HttpClientOptions> options_;
    std::shared_ptr<Shared> shared_;
};

// A consumer that writes each chunk whole to fd; it fails with the system's error text.
BodyConsumer write_to_fd(int fd);

// The first 300 characters of a remote error text; the cut never splits a UTF-8 sequence.
std::string remote_error_text(std::string_view text);

// The start of a reply body as text, for error messages: at most max_bytes are read, and a
// body that fails to arrive reads as empty.
std::string read_reply_text(HttpReply& reply, std::size_t max_bytes = 64U << 10U);

}  // namespace fl::net
