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

namespace fl::net {

namespace {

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
        request.body = std::monostate{};
        std::erase_if(request.headers, [](const HttpHeader& h) { return same_name(h.name, "Content-Type"); });
    } else if (std::holds_alternative<ProducedBody>(request.body)) {
        return std::unexpected(redirect_error("a streamed body cannot follow a redirect"));
    }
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
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

HttpReply::HttpReply(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;

const ReplyHead& HttpReply::head() const { return transfer_->head(); }

std::expected<std::size_t, HttpError> HttpReply::read(std::span<char> buffer) { return transfer_->read(buffer); }

bool HttpReply::arrived() const { return transfer_->finished(); }

std::expected<std::string, HttpError> HttpReply::read_all(std::size_t max_bytes) {
    std::string body;
    std::array<char, 64U << 10U> chunk;  // unfilled: only what is read is used
    for (;;) {
        auto got = read(chunk);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return body;
        if (body.size() + *got > max_bytes)
            return std::unexpected(describe_failure(HttpPhase::Body, HttpFailure::Other, "the reply body is too large"));
        body.append(chunk.data(), *got);
    }
}

std::expected<std::uint64_t, HttpError> HttpReply::read_into(const BodyConsumer& consumer) {
    return transfer_->read_into(consumer);
}

struct HttpClient::Shared {
    std::shared_ptr<ConnectionShare> connections = std::make_shared<ConnectionShare>();
};

HttpClient::HttpClient(std::shared_ptr<const HttpClientOptions> options, std::shared_ptr<Shared> shared)
    : options_(std::move(options)), shared_(std::move(shared)) {}

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return std::unexpected(std::string{curl_easy_strerror(global)});
    if (options.total_limit.count() <= 0) return std::unexpected(std::string{"the time limit must be positive"});
    auto shared = std::make_shared<Shared>();
    if (shared->connections->handle() == nullptr)
        return std::unexpected(std::string{"the transfer library is out of memory"});
    return HttpClient{std::make_shared<const HttpClientOptions>(std::move(options)), std::move(shared)};
}

std::expected<HttpReply, HttpError> HttpClient::send(HttpRequest request, const CancelToken& cancel) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + request.time_limit.value_or(options_->total_limit);
    const RedirectPolicy& redirects = options_->redirects;
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::unexpected(describe_failure(HttpPhase::Request, HttpFailure::TimedOut, {}));
        const TransferLimits limits{left, options_->connect_limit, options_->stall_limit, options_->direct};
        const bool may_follow = redirects.max_hops > 0;
        // Without redirects the request is moved in; with them a copy stays for the next hop.
        HttpRequest next = may_follow ? request : HttpRequest{};
        auto transfer = Transfer::start(may_follow ? next : std::move(request), limits, shared_->connections, cancel);
        if (!transfer) return std::unexpected(transfer.error());
        HttpReply reply{std::move(*transfer)};
        const auto location = reply.head().header("Location");
        if (!may_follow || !is_redirect(reply.status()) || !location) return reply;
        if (hop >= redirects.max_hops) return std::unexpected(redirect_error("too many redirects"));
        auto from = parse_url(next.url);
        auto to = resolve_url(next.url, *location);
        if (!from || !to) return std::unexpected(redirect_error("the redirect target is not a valid URL"));
        if (!redirects.allow || !redirects.allow(*to))
            return std::unexpected(redirect_error("the redirect target is not allowed"));
        if (auto prepared = prepare_hop(next, reply.status(), *from, *to); !prepared)
            return std::unexpected(prepared.error());
        request = std::move(next);
    }
}

BodyConsumer write_to_fd(int fd) {
    return [fd](std::span<const char> chunk) -> std::expected<void, std::string> {
        while (!chunk.empty()) {
            const ssize_t written = ::write(fd, chunk.data(), chunk.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return std::unexpected(platform::errno_text(errno));
            chunk = chunk.subspan(static_cast<std::size_t>(written));
        }
        return {};
    };
}

std::string read_reply_text(HttpReply& reply, std::size_t max_bytes) {
    std::string text;
    std::array<char, 16U << 10U> chunk;  // unfilled: only what is read is used
    while (text.size() < max_bytes) {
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
        while (taken < length && i + taken < text.size() &&
               (static_cast<unsigned char>(text[i + taken]) & 0xC0U) == 0x80U)
            ++taken;
        i += taken;
        ++characters;
    }
    return std::string{text.substr(0, i)};
}

}  // namespace fl::net
