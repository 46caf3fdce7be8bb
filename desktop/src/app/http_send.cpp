/*
 * Sends one HTTPS DELETE for the page to the service's own domain and answers with the status and
 * body. http_send moves the work off the calling thread, and http_send_exchange does it in order:
 * read the arguments, check the URL and method, copy the permitted headers, send, and make the
 * body valid UTF-8. The first failed check ends the exchange before anything is sent.
 */
#include "app/http_send.hpp"

#include "app/app_context.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "platform/utf8.hpp"
#include "shell/args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace fl::app {

namespace {

// The character is taken as unsigned because toupper is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string ascii_upper(std::string_view text) {
    std::string out{text};
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes are compared first: std::equal reads as many characters from b as a has and would
    // run past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Bytes that are not UTF-8 become U+FFFD, so the answer always serialises.
std::string utf8_replacing_invalid(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The lead byte gives the length to try, and is_valid_utf8 decides whether the piece
        // really is a character. A stray continuation byte is tried as length 1 and fails.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        const auto piece = bytes.substr(i, std::min(length, bytes.size() - i));
        // A character cut off at the end gives a piece shorter than its length and is replaced
        // too.
        if (piece.size() == length && platform::is_valid_utf8(piece)) {
            out += piece;
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, not by the length tried, so good text after a bad lead byte is
            // kept. E2 82 41 becomes two replacement characters and then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

// Header names are compared without regard to case, so "authorization" passes. A name outside the
// list is left out of the request without an error.
bool forwardable_header(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kForwarded = {"Accept", "X-Username", "X-Server-Url",
                                                                    "Content-Type", "Authorization"};
    return std::any_of(kForwarded.begin(), kForwarded.end(),
                       [&](std::string_view allowed) { return equals_ignoring_case(name, allowed); });
}

std::expected<nlohmann::ordered_json, std::string> http_send_exchange(const shell::Invocation& call,
                                                                      std::string_view service_domain,
                                                                      const HttpSendLimits& limits) {
    auto url = shell::required_arg<std::string>(call, "url");
    if (!url) return std::unexpected(url.error());
    auto method = shell::required_arg<std::string>(call, "method");
    if (!method) return std::unexpected(method.error());
    auto headers = shell::required_arg<std::map<std::string, std::string>>(call, "headers");
    if (!headers) return std::unexpected(headers.error());
    auto body = shell::optional_arg<std::string>(call, "body");
    if (!body) return std::unexpected(body.error());

    // The checks read the parsed URL and the request is sent to the text of that same parse, so
    // the host that was checked is the host that is asked.
    auto parsed = net::parse_url(net::trim(*url));
    if (!parsed) return std::unexpected(fmt::format("Invalid URL: {}", parsed.error()));
    if (parsed->scheme != "https") return std::unexpected("Only HTTPS is allowed");
    if (parsed->host.empty()) return std::unexpected("URL missing host");
    if (!is_domain_or_subdomain(parsed->host, service_domain)) return std::unexpected("URL host is not allowed");
    // " delete " passes this test, and the request below is built with the literal "DELETE", not
    // with the caller's spelling.
    if (ascii_upper(net::trim(*method)) != "DELETE") return std::unexpected("HTTP method is not allowed");

    // Redirects come back as replies: a hop could carry the credentials somewhere else.
    auto client = net::HttpClient::create(
        {.total_limit = limits.total, .connect_limit = limits.connect, .redirects = {}, .stall_limit = {}});
    if (!client) return std::unexpected(fmt::format("Could not create HTTP client: {}", client.error()));

    net::HttpRequest request{"DELETE", parsed->text, {}, {}};
    for (const auto& [name, value] : *headers)
        if (forwardable_header(name)) request.add_header(name, value);
    // An absent body leaves the request without one, while an empty string that was given is still
    // set.
    if (*body) request.body = **body;

    auto reply = client->send(std::move(request));
    if (!reply) return std::unexpected(fmt::format("Network error: {}", reply.error().message));
    std::string text;
    // A body that cannot be read leaves the text empty, and the status is still answered.
    if (auto read = reply->read_all()) text = std::move(*read);
    nlohmann::ordered_json answer;
    // The status is passed on without being judged, so it is for the caller to tell a 404 from a
    // success.
    answer["status"] = reply->status();
    answer["body"] = platform::is_valid_utf8(text) ? std::move(text) : utf8_replacing_invalid(text);
    return answer;
}

// The call and the domain are taken by value and moved into the task, which runs after this
// function has returned. The exchange blocks while it waits for the network, so it belongs on a
// blocking thread.
void http_send(AsyncRuntime& runtime, shell::Invocation call, std::string service_domain) {
    runtime.spawn_blocking([call = std::move(call), domain = std::move(service_domain)] {
        auto answer = http_send_exchange(call, domain);
        if (!answer) return call.responder.fail(answer.error());
        call.responder.ok(nlohmann::json(*answer));
    });
}

}  // namespace fl::app
