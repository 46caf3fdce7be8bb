#include "shell/plugins/http_fetch.hpp"

#include "shell/args.hpp"
#include "shell/plugins/base64.hpp"
#include "shell/plugins/fetch_scope.hpp"
#include "shell/shell.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <thread>

namespace fl::shell::plugins {
namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRedirects = 20;  // the web's own fetch limit
// Long enough for a large body read at a page's pace; a page that gives up aborts instead.
constexpr std::chrono::milliseconds kTotalLimit = 30min;
constexpr std::chrono::milliseconds kStopPoll = 100ms;
constexpr std::chrono::milliseconds kKeepIdle = 2s;
constexpr std::chrono::microseconds kSpin{200};

// The URL of the last hop a send on this thread was allowed to take. The client asks its
// redirect rule on the sending thread, inside send, so this is the send's own final URL.
thread_local std::string* final_url = nullptr;
// Whether this send thread has told the plug-in it is about to be free.
thread_local bool freeing = false;

// A prepared request: sent once, cancellable until its reply head arrives.
struct PendingFetch {
    std::mutex mutex;
    std::optional<net::HttpRequest> request;
    std::shared_ptr<net::HttpClient> client;
    net::CancelToken cancel;
};

// A reply body read a few chunks ahead of the page: a send thread stays on as the body's
// reader and fills the next chunks while the page handles the last one, so a read that finds
// one ready is answered at once, without a thread of its own. The reader sleeps when the
// chunks ahead are full and is woken once half of them are taken, not for every one (and looks
// for a stop every tenth of a second meanwhile).
struct BodyStream {
    std::mutex mutex;
    static constexpr std::size_t kAhead = 4;
    std::condition_variable taken;  // half the chunks ahead were handed out, or the body stopped
    std::deque<std::expected<Json, std::string>> ready;  // the next answers, in order
    bool ready_ends = false;  // the last of `ready` is the last chunk or a failure
    bool ended = false;       // the ending answer was handed out
    bool stopped = false;     // cancelled, or released by the page
    bool finished = false;    // the reader let go of the reply and its connection
    std::deque<Responder> readers;   // reads waiting for the next chunk, in order
    std::vector<Responder> cancels;  // cancels waiting for the connection to close
    net::CancelToken cancel;
};

// The page's handle on a body; letting go of it stops the reader.
struct FetchBody {
    std::shared_ptr<BodyStream> stream = std::make_shared<BodyStream>();
    FetchBody() = default;
    FetchBody(const FetchBody&) = delete;
    FetchBody& operator=(const FetchBody&) = delete;
    ~FetchBody() {
        stream->cancel.cancel();
        std::lock_guard lock(stream->mutex);
        stream->stopped = true;
        stream->taken.notify_all();
    }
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
    const auto encoded = config.find("dataBase64");
    auto data = encoded != config.end() && encoded->is_string() ? decode_base64(encoded->get_ref<const std::string&>())
                                                                 : read_data(config.value("data", Json()));
    if (!data && encoded != config.end()) return std::unexpected(std::string{"request data must be base64 text"});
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

Json chunk_answer(std::string data, bool last) {
    // Built in place: a braced list would copy the encoded chunk.
    Json answer = Json::object();
    answer["data"] = std::move(data);
    answer["last"] = last;
    return answer;
}

// The next chunk of the body as the page's answer; `ends` tells whether it is the last one.
std::expected<Json, std::string> read_chunk(net::HttpReply& reply, std::string& chunk, bool& ends) {
    std::size_t filled = 0;
    while (filled < chunk.size()) {
        auto got = reply.read(std::span<char>{chunk.data() + filled, chunk.size() - filled});
        if (!got) {
            ends = true;
            return std::unexpected(got.error().message);
        }
        if (*got == 0) break;
        filled += *got;
    }
    ends = filled < chunk.size();
    return chunk_answer(encode_base64(std::string_view{chunk.data(), filled}), ends);
}

// Answers a read. The body's number is released before its ending answer leaves, so a read
// after the end is refused as it always was.
void hand_out(Shell& shell, std::uint32_t id, bool ends, const Responder& reader, std::expected<Json, std::string> answer) {
    if (ends) shell.resources().close(id);
    reader.answer(std::move(answer));
}

// A chunk buffer of `size` bytes, left unfilled: only the bytes read go out.
std::string chunk_buffer(std::size_t size = HttpFetchPlugin::kChunkBytes) {
    std::string chunk;
    chunk.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    return chunk;
}

// A body that has all arrived with its head is read before the head goes out: the page's first
// read then finds its chunk ready instead of waiting on a thread. Nothing waits here. Most
// bodies are far smaller than a chunk, and their buffer is only as large as they are.
std::string read_arrived_chunk(BodyStream& stream, std::optional<net::HttpReply>& reply) {
    if (!reply->arrived()) return chunk_buffer();
    // One byte more than the body, so that the read sees its end.
    auto chunk = chunk_buffer(std::min(reply->buffered() + 1, HttpFetchPlugin::kChunkBytes));
    bool ends = false;
    auto answer = read_chunk(*reply, chunk, ends);
    if (ends) reply.reset();
    std::lock_guard lock(stream.mutex);
    stream.ready.push_back(std::move(answer));
    stream.ready_ends = ends;
    return chunk;
}

// Reads the body to its end (or until it is stopped), a few chunks ahead of the page.
void stream_body(Shell& shell, std::uint32_t id, BodyStream& stream, std::optional<net::HttpReply> reply,
                 std::string chunk) {
    const auto stopped = [&] { return stream.stopped || stream.cancel.cancelled(); };
    for (bool ends = !reply; !ends;) {
        {
            // The plug-in's end cancels without waking anyone: look at the token now and then.
            std::unique_lock lock(stream.mutex);
            while (stream.ready.size() >= BodyStream::kAhead && !stopped()) stream.taken.wait_for(lock, kStopPoll);
            if (stopped()) break;
        }
        auto answer = read_chunk(*reply, chunk, ends);
        // A finished transfer goes back to the client before the page hears of the end, so
        // the page's next request finds the connection free.
        if (ends) reply.reset();
        std::unique_lock lock(stream.mutex);
        if (!stream.readers.empty()) {
            auto reader = std::move(stream.readers.front());
            stream.readers.pop_front();
            stream.ended = ends;
            const bool stop = stopped();
            lock.unlock();
            hand_out(shell, id, ends, reader, std::move(answer));
            if (stop) break;
            continue;
        }
        if (stopped()) break;
        stream.ready.push_back(std::move(answer));
        stream.ready_ends = ends;
    }
    reply.reset();
    std::deque<Responder> readers;
    std::vector<Responder> cancels;
    {
        std::lock_guard lock(stream.mutex);
        stream.finished = true;
        if (!stream.ready_ends) stream.ready.clear();
        readers.swap(stream.readers);
        cancels.swap(stream.cancels);
    }
    for (const auto& reader : readers) reader.ok(chunk_answer({}, true));
    for (const auto& cancel : cancels) cancel.ok();
}

}  // namespace

// A sent request until its reply head goes to the page.
struct HttpFetchPlugin::Sending {
    std::shared_ptr<PendingFetch> pending;
    net::PendingSend send;
    std::uint32_t id;
    Responder responder;
    std::string url;  // the last hop's, once redirects were followed
};

HttpFetchPlugin::HttpFetchPlugin() = default;

HttpFetchPlugin::~HttpFetchPlugin() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [owner, token] : live_) token.cancel();
    }
    {
        std::lock_guard lock(idle_.mutex);
        idle_.stopping = true;
        idle_.work.notify_all();
    }
    jobs_.join_all();
}

void HttpFetchPlugin::run_send(std::function<void()> job) {
    {
        std::unique_lock lock(idle_.mutex);
        if (idle_.waiting + idle_.finishing > idle_.queue.size()) {
            // A thread that is awake takes it without a wake-up; only a sleeping one is woken.
            const bool awake = idle_.spinning + idle_.finishing > idle_.queue.size();
            idle_.queue.push_back(std::move(job));
            idle_.queued.fetch_add(1, std::memory_order_release);
            // Woken after the lock is let go, so the thread does not wake only to wait for it.
            lock.unlock();
            if (!awake) idle_.work.notify_one();
            return;
        }
    }
    jobs_.run([this, first = std::move(job)]() mutable {
        for (auto next = std::move(first); next;) {
            next();
            std::unique_lock lock(idle_.mutex);
            if (freeing) --idle_.finishing;
            freeing = false;
            ++idle_.waiting;
            ++idle_.spinning;
            lock.unlock();
            // A page's next request mostly follows within microseconds of the last answer;
            // looking for it a moment before sleeping spares it a wake-up.
            const auto spin_until = std::chrono::steady_clock::now() + kSpin;
            while (idle_.queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spin_until)
                std::this_thread::yield();
            lock.lock();
            --idle_.spinning;
            idle_.work.wait_for(lock, kKeepIdle, [&] { return idle_.stopping || !idle_.queue.empty(); });
            --idle_.waiting;
            // A queued send still runs when the plug-in stops: its cancelled token ends it at once.
            next = nullptr;
            if (!idle_.queue.empty()) {
                next = std::move(idle_.queue.front());
                idle_.queue.pop_front();
                idle_.queued.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    });
}

void HttpFetchPlugin::free_soon() {
    if (freeing) return;
    std::lock_guard lock(idle_.mutex);
    ++idle_.finishing;
    freeing = true;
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
    std::optional<net::HttpRequest> request;
    {
        std::lock_guard lock(pending->mutex);
        request.swap(pending->request);
    }
    if (!request) return call.responder.fail("the request was already sent");
    std::string url = request->url;
    auto send = pending->client->begin(std::move(*request), pending->cancel);
    step_on_loop(shell, std::make_shared<Sending>(std::move(pending), std::move(send), *rid, call.responder, std::move(url)));
}

void HttpFetchPlugin::step_on_loop(Shell& shell, std::shared_ptr<Sending> sending) {
    // Steps libcurl wants at once are taken at once, a few of them.
    constexpr int kStepsAtOnce = 4;
    for (int step = 0; step < kStepsAtOnce; ++step) {
        if (sending->send.ready()) return deliver(shell, *sending, sending->send.finish(), false);
        const int socket = sending->send.read_socket();
        if (socket < 0) break;
        if (const auto limit = sending->send.step_limit(); limit.count() > 0) {
            const bool watched = shell.when_readable(socket, limit, [this, &shell, sending](bool readable) {
                sending->send.advance(readable);
                step_on_loop(shell, sending);
            });
            if (watched) return;
            break;
        }
        sending->send.advance(false);
    }
    // A new connection, a redirect, a large body to write: waited for on a send thread.
    run_send([this, &shell, sending] {
        final_url = &sending->url;
        auto reply = sending->send.finish();
        final_url = nullptr;
        deliver(shell, *sending, std::move(reply), true);
    });
}

// On a send thread, the thread is told to be free soon when the reply has all arrived, and stays
// on as the body's reader otherwise; on the loop, a body still arriving gets a send thread.
void HttpFetchPlugin::deliver(Shell& shell, Sending& sending, std::expected<net::HttpReply, net::HttpError> reply,
                              bool on_send_thread) {
    sending.pending.reset();
    shell.resources().close(sending.id);
    const Responder responder = std::move(sending.responder);
    if (!reply) {
        if (on_send_thread) free_soon();
        return responder.fail(reply.error().message);
    }
    auto body = std::make_shared<FetchBody>();
    auto stream = body->stream;
    track(stream, stream->cancel);
    const auto body_id = shell.resources().add(std::move(body));
    auto head = head_record(reply->head(), sending.url, body_id);
    std::optional<net::HttpReply> body_reply{std::move(*reply)};
    auto chunk = read_arrived_chunk(*stream, body_reply);
    if (!body_reply && on_send_thread) free_soon();
    responder.ok(std::move(head));
    // A body still arriving is read on a send thread (this one, off the loop); one that has
    // all arrived only needs its end marked, which does not wait.
    if (on_send_thread || !body_reply) return stream_body(shell, body_id, *stream, std::move(body_reply), std::move(chunk));
    auto rest = std::make_shared<std::optional<net::HttpReply>>(std::move(body_reply));
    run_send([&shell, body_id, stream, rest, chunk = std::move(chunk)]() mutable {
        stream_body(shell, body_id, *stream, std::move(*rest), std::move(chunk));
    });
}

void HttpFetchPlugin::read_body(Invocation& call, Shell& shell) {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error());
    auto body = shell.resources().get<FetchBody>(*rid);
    if (!body) return call.responder.fail("the response body was cancelled or does not exist");
    auto& stream = *body->stream;
    std::unique_lock lock(stream.mutex);
    // A read behind the end (or the stop) of the body.
    if (!stream.ended && stream.ready.empty() && !stream.finished) return stream.readers.push_back(call.responder);
    if (stream.ended || stream.ready.empty()) return call.responder.ok(chunk_answer({}, true));
    auto answer = std::move(stream.ready.front());
    stream.ready.pop_front();
    const bool ends = stream.ready.empty() && stream.ready_ends;
    stream.ended = ends;
    const bool wake = stream.ready.size() == BodyStream::kAhead / 2;
    // Woken after the lock is let go, so the reader does not wake only to wait for it.
    lock.unlock();
    if (wake) stream.taken.notify_all();
    hand_out(shell, *rid, ends, call.responder, std::move(answer));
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
    shell.resources().close(*rid);
    // The reader drops the reply, which ends the transfer and closes its connection; a read in
    // progress lets go of it within a tenth of a second of the cancel. The answer waits for it.
    auto& stream = *body->stream;
    stream.cancel.cancel();
    std::lock_guard lock(stream.mutex);
    stream.stopped = true;
    stream.taken.notify_all();
    if (stream.finished) return call.responder.ok();
    stream.cancels.push_back(call.responder);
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
