/*
 * Runs a request as a chain of hops, each one a Transfer, and hands the last reply to the caller.
 * begin() fixes the deadline and starts the first hop; the caller may step it with advance(), and
 * finish() waits for the head, then returns the reply or starts the next hop. send() is those two
 * calls back to back. The hops share one deadline, cancel token and connection set, and a hop that
 * cannot start leaves its error in the state until finish() reports it. The reply owns its
 * Transfer, so body reads pass straight through to it.
 */
#include "net/http_client.hpp"

#include "net/connection_share.hpp"
#include "net/http_failure.hpp"
#include "net/http_transfer.hpp"

#include "platform/errors.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>

namespace fl::net {

namespace {

// Folds ASCII letters only and ignores the locale, which is enough for header names.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

HttpError redirect_error(std::string cause) { return describe_failure(HttpPhase::Request, HttpFailure::Redirect, cause); }

// The request for the next hop, or why there is none. 303, and 301/302 after a POST, turn
// into a GET without a body, as browsers do; the others resend the body, which a producer
// cannot do.
std::expected<void, HttpError> prepare_hop(HttpRequest& request, int status, const ParsedUrl& from,
                                           const ParsedUrl& to) {
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
        if (request.method != "HEAD") request.method = "GET";
        // Content-Type goes together with the body it described. A PUT answered with 302 does not
        // come this way and keeps its method, body and headers.
        request.body = std::monostate{};
        std::erase_if(request.headers, [](const HttpHeader& h) { return same_name(h.name, "Content-Type"); });
    } else if (std::holds_alternative<ProducedBody>(request.body)) {
        return std::unexpected(redirect_error("a streamed body cannot follow a redirect"));
    }
    // A change of scheme or port counts as much as one of host, so going from https to http on one
    // name drops the credentials too. Later hops are built from this edited request, so they stay
    // dropped even if a redirect leads back to the first host.
    if (from.host != to.host || from.port != to.port || from.scheme != to.scheme) {
        std::erase_if(request.headers, [](const HttpHeader& h) {
            return same_name(h.name, "Authorization") || same_name(h.name, "Cookie");
        });
    }
    request.url = to.text;
    return {};
}

}  // namespace

std::optional<std::string> ReplyHead::header(std::string_view name) const {
    for (const auto& header : headers)
        if (same_name(header.name, name)) return header.value;
    return std::nullopt;
}

std::optional<std::uint64_t> ReplyHead::content_length() const {
    const auto text = header("Content-Length");
    if (!text) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number: "12 bytes" stops early at the blank and, like a value too
    // large for 64 bits, reads as no length.
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The special members are defined here because the header only declares Transfer, and destroying
// the unique_ptr needs the full type.
HttpReply::HttpReply(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;

const ReplyHead& HttpReply::head() const { return transfer_->head(); }

std::expected<std::size_t, HttpError> HttpReply::read(std::span<char> buffer) { return transfer_->read(buffer); }

bool HttpReply::arrived() const { return transfer_->finished(); }

std::size_t HttpReply::buffered() const { return transfer_->buffered(); }

std::expected<std::string, HttpError> HttpReply::read_all(std::size_t max_bytes) {
    std::string body;
    std::array<char, 64U << 10U> chunk;  // unfilled: only what is read is used
    for (;;) {
        auto got = read(chunk);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return body;
        // Checked before appending, so body never grows past the limit. With a limit of 100 and 60
        // bytes held, 40 more are accepted and 41 fail.
        if (body.size() + *got > max_bytes)
            return std::unexpected(describe_failure(HttpPhase::Body, HttpFailure::Other, "the reply body is too large"));
        body.append(chunk.data(), *got);
    }
}

std::expected<std::uint64_t, HttpError> HttpReply::read_into(const BodyConsumer& consumer) {
    return transfer_->read_into(consumer);
}

// Copies of a client point to one Shared, and a pending send holds the ConnectionShare itself, so
// the connections outlive the client that began the send.
struct HttpClient::Shared {
    std::shared_ptr<ConnectionShare> connections = std::make_shared<ConnectionShare>();
};

HttpClient::HttpClient(std::shared_ptr<const HttpClientOptions> options, std::shared_ptr<Shared> shared)
    : options_(std::move(options)), shared_(std::move(shared)) {}

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    // Runs once per process, on the first call. Its result is kept, so a failed start also fails
    // each later create().
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return std::unexpected(std::string{curl_easy_strerror(global)});
    if (options.total_limit.count() <= 0) return std::unexpected(std::string{"the time limit must be positive"});
    auto shared = std::make_shared<Shared>();
    if (shared->connections->handle() == nullptr)
        return std::unexpected(std::string{"the transfer library is out of memory"});
    return HttpClient{std::make_shared<const HttpClientOptions>(std::move(options)), std::move(shared)};
}

std::expected<HttpReply, HttpError> HttpClient::send(HttpRequest request, const CancelToken& cancel) const {
    return begin(std::move(request), cancel).finish();
}

// What a send needs between calls. After start_hop() either failure or transfer is set, and the
// methods of PendingSend rely on that.
struct PendingSend::State {
    std::shared_ptr<const HttpClientOptions> options;
    std::shared_ptr<ConnectionShare> connections;
    CancelToken cancel;
    std::chrono::steady_clock::time_point deadline;
    int hop = 0;
    HttpRequest next;  // the request again, for the next hop; only kept when redirects are followed
    std::unique_ptr<Transfer> transfer;
    std::optional<HttpError> failure;

    bool follows() const { return options->redirects.max_hops > 0; }
    // Whether the reply is a redirect this send goes on from rather than hands over.
    bool goes_on(const ReplyHead& head) const {
        // A redirect status without a Location header has nowhere to go, so it is handed over as
        // an ordinary reply.
        return follows() && is_redirect(head.status) && head.header("Location").has_value();
    }

    void start_hop(HttpRequest request) {
        // Each hop gets only what is left of the total: with a limit of 60 s and 45 s used, the
        // next hop has 15 s. The cast cuts fractions, so less than a millisecond counts as timed
        // out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = describe_failure(HttpPhase::Request, HttpFailure::TimedOut, {});
            return;
        }
        const TransferLimits limits{left, options->connect_limit, options->stall_limit, options->direct};
        // Without redirects the request is moved in; with them a copy stays for the next hop.
        if (follows()) next = request;
        auto begun = Transfer::begin(std::move(request), limits, connections, cancel);
        if (!begun) {
            failure = std::move(begun.error());
            return;
        }
        transfer = std::move(*begun);
    }

    // The next hop's request after a redirect reply, or the reason there is none.
    std::expected<HttpRequest, HttpError> hop_request(const HttpReply& reply) {
        const RedirectPolicy& redirects = options->redirects;
        // hop counts the redirects already followed: with max_hops 3, the values 0, 1 and 2 pass
        // and the fourth redirect fails.
        if (hop >= redirects.max_hops) return std::unexpected(redirect_error("too many redirects"));
        auto from = parse_url(next.url);
        auto to = resolve_url(next.url, *reply.head().header("Location"));
        if (!from || !to) return std::unexpected(redirect_error("the redirect target is not a valid URL"));
        // Without a rule no redirect is followed. The rule sees the resolved absolute target
        // before anything is sent to it.
        if (!redirects.allow || !redirects.allow(*to)) return std::unexpected(redirect_error("the redirect target is not allowed"));
        if (auto prepared = prepare_hop(next, reply.status(), *from, *to); !prepared) return std::unexpected(prepared.error());
        // This empties next; start_hop() fills it again with a copy for the hop after.
        return std::move(next);
    }
};

PendingSend::PendingSend(std::unique_ptr<State> state) : state_(std::move(state)) {}
PendingSend::PendingSend(PendingSend&&) noexcept = default;
PendingSend& PendingSend::operator=(PendingSend&&) noexcept = default;
PendingSend::~PendingSend() = default;

// A redirect that will be followed is not ready although its head is in, because finish() still
// has to wait for another hop. A transfer that ended without a head is ready, as there is nothing
// left to wait for.
bool PendingSend::ready() const {
    // A cancelled send fails at once in finish().
    if (state_->failure || !state_->transfer || state_->cancel.cancelled()) return true;
    const Transfer& transfer = *state_->transfer;
    if (transfer.head_complete()) return !state_->goes_on(transfer.head());
    return transfer.finished();
}

int PendingSend::read_socket() const {
    // A redirect's head is in: its body is left unread, and the next hop is finish()'s.
    if (ready() || state_->transfer->head_complete()) return -1;
    return state_->transfer->read_socket();
}

std::chrono::milliseconds PendingSend::step_limit() const { return state_->transfer->step_limit(); }

void PendingSend::advance(bool readable) {
    if (!ready()) state_->transfer->advance(readable);
}

std::expected<HttpReply, HttpError> PendingSend::finish() {
    State& state = *state_;
    for (;;) {
        if (state.failure) return std::unexpected(*state.failure);
        if (auto head = state.transfer->wait_head(); !head) return std::unexpected(head.error());
        // Declared outside the block so that it outlives reply, whose end at the closing brace
        // ends the old transfer.
        std::expected<HttpRequest, HttpError> request;
        {
            // The redirect's reply goes before the next hop starts, so that the hop finds its
            // connection free when it goes to the same place.
            HttpReply reply{std::move(state.transfer)};
            if (!state.goes_on(reply.head())) return reply;
            request = state.hop_request(reply);
        }
        if (!request) return std::unexpected(request.error());
        ++state.hop;
        // If this hop cannot start, the error is picked up at the top of the loop.
        state.start_hop(std::move(*request));
    }
}

PendingSend HttpClient::begin(HttpRequest request, const CancelToken& cancel) const {
    // The first step costs no more than the writing of a small request on an open connection.
    constexpr std::size_t kStepBody = 64U << 10U;
    // text points into request, so both values are worked out before the request is moved away
    // below. A file range or a producer never counts as small, whatever its length.
    const auto* text = std::get_if<std::string>(&request.body);
    const bool small = std::holds_alternative<std::monostate>(request.body) || (text != nullptr && text->size() <= kStepBody);
    auto state = std::make_unique<PendingSend::State>();
    state->options = options_;
    state->connections = shared_->connections;
    state->cancel = cancel;
    state->deadline = std::chrono::steady_clock::now() + request.time_limit.value_or(options_->total_limit);
    state->start_hop(std::move(request));
    if (!state->failure && small && state->transfer->kept_connection()) state->transfer->advance(false);
    return PendingSend{std::move(state)};
}

BodyConsumer write_to_fd(int fd) {
    // The descriptor is captured by number and not closed here, so the caller must keep it open
    // for as long as the consumer is used.
    return [fd](std::span<const char> chunk) -> std::expected<void, std::string> {
        while (!chunk.empty()) {
            const ssize_t written = ::write(fd, chunk.data(), chunk.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return std::unexpected(platform::errno_text(errno));
            // A write may take only part of the chunk: if 4 of 10 bytes went out, the loop goes on
            // with the other 6.
            chunk = chunk.subspan(static_cast<std::size_t>(written));
        }
        return {};
    };
}

std::string read_reply_text(HttpReply& reply, std::size_t max_bytes) {
    std::string text;
    std::array<char, 16U << 10U> chunk;  // unfilled: only what is read is used
    while (text.size() < max_bytes) {
        // Asks for no more than the room left, so a longer body is cut at max_bytes instead of
        // failing as in read_all().
        auto got = reply.read(std::span<char>{chunk.data(), std::min(chunk.size(), max_bytes - text.size())});
        if (!got) return {};
        if (*got == 0) break;
        text.append(chunk.data(), *got);
    }
    return text;
}

std::string remote_error_text(std::string_view text) {
    constexpr std::size_t kCharacters = 300;
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size() && characters < kCharacters) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut short by the end of the text, or a stray byte, counts as one character.
        std::size_t taken = 1;
        // Takes continuation bytes only while they are there: for E2 82 followed by "A" it takes
        // two bytes, and "A" starts the next character. So i rests on a character boundary
        // whenever the outer loop stops.
        while (taken < length && i + taken < text.size() &&
               (static_cast<unsigned char>(text[i + taken]) & 0xC0U) == 0x80U)
            ++taken;
        i += taken;
        ++characters;
    }
    return std::string{text.substr(0, i)};
}

}  // namespace fl::net
