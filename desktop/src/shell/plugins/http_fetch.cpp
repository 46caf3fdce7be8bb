#include "shell/plugins/http_fetch.hpp"

#include "shell/args.hpp"
#include "shell/plugins/base64.hpp"
#include "shell/plugins/fetch_scope.hpp"
#include "shell/shell.hpp"

#include <fmt/format.h>

#include <array>

namespace fl::shell::plugins {
namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRedirects = 20;  // the web's own fetch limit
// Long enough for a large body read at a page's pace; a page that gives up aborts instead.
constexpr std::chrono::milliseconds kTotalLimit = 30min;

// The URL of the last hop a send on this thread was allowed to take. The client asks its
// redirect rule on the sending thread, inside send, so this is the send's own final URL.
thread_local std::string* final_url = nullptr;

// A prepared request: sent once, cancellable until its reply head arrives.
struct PendingFetch {
    std::mutex mutex;
    std::optional<net::HttpRequest> request;
    std::shared_ptr<net::HttpClient> client;
    net::CancelToken cancel;
};

// A reply whose body the page reads chunk by chunk.
struct FetchBody {
    std::mutex mutex;
    std::optional<net::HttpReply> reply;  // none once ended or stopped
    net::CancelToken cancel;
};

std::string_view status_text(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

std::expected<std::vector<net::HttpHeader>, std::string> read_headers(const Json& list) {
    std::vector<net::HttpHeader> headers;
    if (list.is_null()) return headers;
    if (!list.is_array()) return std::unexpected(std::string{"request headers must be a list of name and value pairs"});
    for (const auto& pair : list) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return std::unexpected(std::string{"request headers must be a list of name and value pairs"});
        net::HttpHeader header{pair[0].get<std::string>(), pair[1].get<std::string>()};
        if (!net::is_valid_header(header)) return std::unexpected(fmt::format("the request header {} is not valid", header.name));
        headers.push_back(std::move(header));
    }
    return headers;
}

std::expected<std::string, std::string> read_data(const Json& data) {
    std::string bytes;
    if (data.is_null()) return bytes;
    if (!data.is_array()) return std::unexpected(std::string{"request data must be a list of bytes"});
    bytes.reserve(data.size());
    for (const auto& value : data) {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255)
            return std::unexpected(std::string{"request data must be a list of bytes"});
        bytes.push_back(static_cast<char>(value.get<std::uint8_t>()));
    }
    return bytes;
}

// The request a page's clientConfig describes, after the scope check.
std::expected<net::HttpRequest, std::string> read_request(const Json& config, const config::FetchScope& scope) {
    if (!config.is_object() || !config.contains("url") || !config["url"].is_string())
        return std::unexpected(std::string{"the request needs a url"});
    const auto url = config["url"].get<std::string>();
    auto checked = check_fetch_url(scope, url);
    if (!checked) return std::unexpected(checked.error());
    net::HttpRequest request;
    request.method = config.value("method", std::string{"GET"});
    request.url = checked->text;
    auto headers = read_headers(config.value("headers", Json()));
    if (!headers) return std::unexpected(headers.error());
    request.headers = std::move(*headers);
    auto data = read_data(config.value("data", Json()));
    if (!data) return std::unexpected(data.error());
    if (!data->empty()) request.body = std::move(*data);
    return request;
}

Json head_record(const net::ReplyHead& head, const std::string& url, std::uint32_t body_rid) {
    Json headers = Json::array();
    for (const auto& header : head.headers) headers.push_back(Json::array({header.name, header.value}));
    return Json{{"status", head.status}, {"statusText", status_text(head.status)}, {"url", url},
                {"headers", std::move(headers)}, {"bodyRid", body_rid}};
}

const config::FetchScope& scope_of(const Shell& shell, std::optional<std::size_t> index) {
    static const config::FetchScope none;
    const auto& scopes = shell.config().scopes;
    return index && *index < scopes.size() ? scopes[*index] : none;
}

}  // namespace

HttpFetchPlugin::HttpFetchPlugin() = default;

HttpFetchPlugin::~HttpFetchPlugin() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [owner, token] : live_) token.cancel();
    }
    jobs_.join_all();
}

void HttpFetchPlugin::track(std::weak_ptr<void> owner, const net::CancelToken& token) {
    std::lock_guard lock(mutex_);
    std::erase_if(live_, [](const auto& entry) { return entry.first.expired(); });
    live_.emplace_back(std::move(owner), token);
}

std::expected<std::shared_ptr<net::HttpClient>, std::string> HttpFetchPlugin::client_for(
    const Shell& shell, std::optional<std::size_t> scope, int max_hops, std::optional<std::chrono::milliseconds> connect_limit) {
    const auto key = std::make_tuple(scope.value_or(SIZE_MAX), max_hops, connect_limit ? connect_limit->count() : -1LL);
    std::lock_guard lock(mutex_);
    if (auto found = clients_.find(key); found != clients_.end()) return found->second;
    net::HttpClientOptions options;
    options.total_limit = kTotalLimit;
    options.connect_limit = connect_limit;
    options.redirects.max_hops = max_hops;
    options.redirects.allow = [scope = scope_of(shell, scope)](const net::ParsedUrl& hop) {
        if (!scope_admits(scope, hop)) return false;
        if (final_url != nullptr) *final_url = hop.text;
        return true;
    };
    auto client = net::HttpClient::create(std::move(options));
    if (!client) return std::unexpected(fmt::format("Could not start the HTTP client: {}", client.error()));
    auto shared = std::make_shared<net::HttpClient>(std::move(*client));
    clients_.emplace(key, shared);
    return shared;
}

void HttpFetchPlugin::prepare(Invocation& call, Shell& shell) {
    auto config = required_arg<Json>(call, "clientConfig");
    if (!config) return call.responder.fail(config.error());
    auto request = read_request(*config, scope_of(shell, call.scope));
    if (!request) return call.responder.fail(request.error());
    const auto hops = config->value("maxRedirections", kDefaultRedirects);
    std::optional<std::chrono::milliseconds> connect;
    if (auto ms = config->value("connectTimeout", Json()); ms.is_number_unsigned())
        connect = std::chrono::milliseconds(ms.get<std::uint64_t>());
    // "proxy" is deliberately not read: a page may not route its requests elsewhere.
    auto client = client_for(shell, call.scope, std::clamp(hops, 0, kDefaultRedirects), connect);
    if (!client) return call.responder.fail(client.error());
    auto pending = std::make_shared<PendingFetch>();
    pending->request = std::move(*request);
    pending->client = std::move(*client);
    track(pending, pending->cancel);
    call.responder.ok(shell.resources().add(pending));
}

void HttpFetchPlugin::send(Invocation& call, Shell& shell) {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error());
    auto pending = shell.resources().get<PendingFetch>(*rid);
    if (!pending) return call.responder.fail("the request was cancelled or does not exist");
    jobs_.run([this, &shell, pending, id = *rid, responder = call.responder] {
        std::optional<net::HttpRequest> request;
        {
            std::lock_guard lock(pending->mutex);
            request.swap(pending->request);
        }
        if (!request) return responder.fail("the request was already sent");
        std::string url = request->url;
        final_url = &url;
        auto reply = pending->client->send(std::move(*request), pending->cancel);
        final_url = nullptr;
        shell.resources().close(id);
        if (!reply) return responder.fail(reply.error().message);
        auto body = std::make_shared<FetchBody>();
        body->reply.emplace(std::move(*reply));
        track(body, body->cancel);
        const auto head = head_record(body->reply->head(), url, shell.resources().add(body));
        responder.ok(head);
    });
}

void HttpFetchPlugin::read_body(Invocation& call, Shell& shell) {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error());
    auto body = shell.resources().get<FetchBody>(*rid);
    if (!body) return call.responder.fail("the response body was cancelled or does not exist");
    jobs_.run([&shell, body, id = *rid, responder = call.responder] {
        std::lock_guard lock(body->mutex);
        if (!body->reply) return responder.ok(Json{{"data", ""}, {"last", true}});
        std::string chunk(kChunkBytes, '\0');
        std::size_t filled = 0;
        while (filled < chunk.size()) {
            auto got = body->reply->read(std::span<char>{chunk.data() + filled, chunk.size() - filled});
            if (!got) {
                body->reply.reset();
                shell.resources().close(id);
                return responder.fail(got.error().message);
            }
            if (*got == 0) break;
            filled += *got;
        }
        const bool last = filled < chunk.size();
        if (last) {
            body->reply.reset();
            shell.resources().close(id);
        }
        responder.ok(Json{{"data", encode_base64(std::string_view{chunk.data(), filled})}, {"last", last}});
    });
}

void HttpFetchPlugin::cancel(Invocation& call, Shell& shell) {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error());
    if (auto pending = shell.resources().get<PendingFetch>(*rid)) {
        pending->cancel.cancel();
        shell.resources().close(*rid);
    }
    call.responder.ok();
}

void HttpFetchPlugin::cancel_body(Invocation& call, Shell& shell) {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error());
    auto body = shell.resources().get<FetchBody>(*rid);
    if (!body) return call.responder.ok();
    body->cancel.cancel();
    shell.resources().close(*rid);
    // Dropping the reply ends the transfer and closes its connection; a read in progress
    // lets go of it within a tenth of a second of the cancel.
    jobs_.run([body, responder = call.responder] {
        std::lock_guard lock(body->mutex);
        body->reply.reset();
        responder.ok();
    });
}

bool HttpFetchPlugin::handle(Invocation& call, Shell& shell) {
    const auto operation = std::string_view(call.command).substr(name().size() + 1);
    if (operation == "fetch") prepare(call, shell);
    else if (operation == "fetch_send") send(call, shell);
    else if (operation == "fetch_read_body") read_body(call, shell);
    else if (operation == "fetch_cancel") cancel(call, shell);
    else if (operation == "fetch_cancel_body") cancel_body(call, shell);
    else return false;
    return true;
}

}  // namespace fl::shell::plugins
