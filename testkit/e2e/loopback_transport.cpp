/*
 * Runs a shell core behind a small HTTP server, with one thread for posted jobs, one that accepts
 * connections and a detached one per connection. Loading index.html makes a page with a new secret
 * and writes that secret into a script address; serve() finds the page by it for later calls and
 * event streams. A call is posted to the job thread and its answer returns on the connection that
 * carried it, while events wait in the page's outbox until a stream takes them. mutex_ guards the
 * shell's job queue, pages, trays and exit code.
 */
#include "loopback_transport.hpp"

#include "loopback_websocket.hpp"

#include "config/embedded_file.hpp"
#include "shell/page_message.hpp"
#include "shell/page_protocol.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>

namespace fl::config {
std::span<const EmbeddedFile> loopback_scripts();  // generated from loopback_shim.js
}

namespace fl::testkit {

using shell::Json;

// One browser page: a window to the shell, whose answers and events travel as server-sent
// events.
class LoopbackPage final : public shell::Window {
public:
    LoopbackPage(std::string label, std::string token) : label_(std::move(label)), token_(std::move(token)) {}
    const std::string& label() const override { return label_; }
    const std::string& token() const { return token_; }
    void show() override { visible_ = true; }
    void hide() override { visible_ = false; }
    void focus() override {}
    void unminimize() override {}
    void close() override { push("{\"closed\":true}"); }
    bool is_visible() const override { return visible_; }
    bool is_focused() const override { return false; }
    bool is_maximized() const override { return false; }
    double scale_factor() const override { return 1.0; }
    shell::Size inner_size() const override { return size_; }
    void set_size(shell::Size logical) override { size_ = logical; }
    void unmaximize() override {}
    void set_position(shell::Point) override {}
    std::string title() const override { return title_; }
    void set_title(const std::string& title) override { title_ = title; }
    void set_background(shell::Rgba) override {}
    std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
    void navigate(const std::string&) override {}
    // The transport vouched for the page with its secret: it stands for one of our pages.
    std::string url() const override { return shell::resolve_address("index.html"); }
    void evaluate(const std::string& script) override {
        // Passes on just the scripts that parse as shell events; others are dropped without an
        // error, since this transport does not run them.
        if (auto event = shell::parse_event_script(script)) push(Json{{"event", *event}}.dump());
    }
    void evaluate_with_result(const std::string&, std::function<void(std::expected<Json, std::string>)> done) override {
        done(std::unexpected("scripts do not run through the loopback transport"));
    }

    void push(std::string data) {
        std::lock_guard lock(mutex_);
        outbox_.push_back(std::move(data));
        wake_.notify_all();
    }
    // The next message for the page, or nothing once the transport stops.
    std::optional<std::string> next(const std::atomic<bool>& stopping) {
        std::unique_lock lock(mutex_);
        // The wait ends after a second at the latest, because the transport's stop does not signal
        // this page's wake_. A quiet second therefore also yields nothing, and the caller has to
        // check the stop flag and ask again.
        wake_.wait_for(lock, std::chrono::seconds(1), [&] { return !outbox_.empty() || stopping; });
        if (outbox_.empty()) return std::nullopt;
        auto out = std::move(outbox_.front());
        outbox_.pop_front();
        return out;
    }

private:
    std::string label_;
    std::string token_;
    std::string title_;
    shell::Size size_{800, 600};
    bool visible_ = true;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> outbox_;
};

namespace {

struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

std::string decode_component(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the percent sign, so a cut-off one at the end, such
        // as "%4", is copied as it stands; "%2F+a" becomes "/ a".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::optional<Request> read_request(int client) {
    std::string data;
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const auto got = ::read(client, buffer, sizeof buffer);
        // A connection that closes or fails before the blank line gives no request, and neither
        // does one whose head is still unfinished after more than 1 MiB.
        if (got <= 0 || data.size() > 1 << 20) return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    Request request;
    const auto line_end = data.find("\r\n");
    const std::string line = data.substr(0, line_end);
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    request.method = line.substr(0, first);
    // For "GET /x?label=main HTTP/1.1" the spaces are at 3 and 17, so 13 characters are taken from
    // position 4: "/x?label=main".
    std::string target = line.substr(first + 1, second - first - 1);
    if (auto q = target.find('?'); q != std::string::npos) {
        std::string_view query = std::string_view(target).substr(q + 1);
        while (!query.empty()) {
            auto amp = query.find('&');
            auto pair = query.substr(0, amp);
            auto eq = pair.find('=');
            // Names and values are decoded after the split, so an escaped & or = stays part of its
            // text. A part without = is ignored, and of a repeated name the last value counts.
            if (eq != std::string_view::npos) request.query[decode_component(pair.substr(0, eq))] = decode_component(pair.substr(eq + 1));
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        }
        // Cut after the loop, because query is a view into target; the map holds decoded copies.
        target.resize(q);
    }
    request.path = target;
    std::size_t length = 0;
    const std::string head = data.substr(0, head_end);
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const auto end = head.find("\r\n", at + 2);
        const std::string header = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        const auto colon = header.find(':');
        if (colon == std::string::npos) continue;
        std::string name = header.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto value_at = header.find_first_not_of(" \t", colon + 1);
        request.headers[name] = value_at == std::string::npos ? std::string() : header.substr(value_at);
    }
    if (auto found = request.headers.find("content-length"); found != request.headers.end()) length = std::stoul(found->second);
    // The reads above may have taken part of the body along with the head, so that part comes
    // first and the loop fetches the rest. Without a Content-Length header nothing more is read.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
        const auto got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
}

void write_all(int client, std::string_view data) {
    while (!data.empty()) {
        // send() may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that could end the process; the
        // caller is not told that the rest was dropped.
        const auto put = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
        if (put <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
}

void reply(int client, int status, std::string_view type, std::string_view body, bool with_csp = false) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n", status,
                                   status == 200 ? "OK" : "Not Found", type, body.size());
    if (with_csp) head += fmt::format("Content-Security-Policy: {}\r\n", shell::content_security_policy());
    write_all(client, head + "\r\n");
    write_all(client, body);
}

}  // namespace

LoopbackShell::LoopbackShell(shell::ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config)
    : ShellCore(std::move(builder), std::move(config)) {
    main_ = std::thread([this] { main_loop(); });
}

// Stops in an order that matters: first no new connections, then the job thread, then a wait of
// about 3 seconds at most (300 times 10 ms) for connection threads, and the plugins last, when
// posted jobs no longer run.
LoopbackShell::~LoopbackShell() {
    {
        // The flag is set under the lock so that main_loop() cannot find it clear and then fall
        // asleep after the notification has gone out.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Shutting the socket down makes the blocked accept4() return with an error. The descriptor is
    // closed after the join, so its number cannot be reused while accept_loop() still uses it.
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ >= 0) ::close(listener_);
    main_.join();
    // Connection threads notice the stop within a second (event streams poll it).
    for (int i = 0; i < 300 && connections_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    release_plugins();
}

std::expected<std::uint16_t, std::string> LoopbackShell::listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0)
        return std::unexpected(fmt::format("Could not listen on 127.0.0.1: {}", std::strerror(errno)));
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    const auto port = ntohs(address.sin_port);
    origin_ = fmt::format("http://127.0.0.1:{}/", port);
    // Started last, after origin_ is set, because connection threads read origin_ without a lock.
    acceptor_ = std::thread([this] { accept_loop(); });
    return port;
}

void LoopbackShell::accept_loop() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        // Answers go out as a head and a body: without this the second write of a small answer
        // waits for the browser's delayed acknowledgement, 40 ms a call.
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Counted before the thread exists, not inside it; otherwise the destructor could see 0
        // while a connection was just starting.
        ++connections_;
        std::thread([this, client] {
            serve(client);
            ::close(client);
            --connections_;
        }).detach();
    }
}

std::shared_ptr<LoopbackPage> LoopbackShell::page(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(token);
    return it == pages_.end() ? nullptr : it->second;
}

std::shared_ptr<LoopbackPage> LoopbackShell::open_page(const std::string& label) {
    // A new page under a label replaces the old one, as a reload does in a window.
    page_changed(label);
    auto made = std::make_shared<LoopbackPage>(label, shell::new_page_token());
    // Taken after page_changed() has returned: mutex_ is not recursive, so core code that called
    // back into window() or post() with it held would deadlock.
    std::lock_guard lock(mutex_);
    // Keeps one page per label. The old secret no longer finds a page, though a stream or call
    // that already holds the old page keeps that object alive.
    std::erase_if(pages_, [&](const auto& entry) { return entry.second->label() == label; });
    pages_[made->token()] = made;
    return made;
}

void LoopbackShell::serve(int client) {
    auto request = read_request(client);
    if (!request) return;
    auto token = request->query.count("page") ? request->query["page"] : std::string();
    if (request->path == "/__loopback/ipc" && request->method == "GET" && request->headers.count("sec-websocket-key")) {
        auto target = page(token);
        if (!target) return reply(client, 404, "text/plain", "unknown page");
        return serve_call_socket(client, target, request->headers["sec-websocket-key"]);
    }
    if (request->path == "/__loopback/ipc" && request->method == "POST") {
        auto target = page(token);
        if (!target) return reply(client, 404, "text/plain", "unknown page");
        // The request waits for its answer, as the page's post does in the web view.
        auto answer = std::make_shared<std::promise<std::string>>();
        // The job holds the promise through a shared pointer because std::function needs a
        // copyable callable and a promise can only be moved. This thread then blocks in get()
        // until the callback sets the text.
        auto answered = answer->get_future();
        // Calls run on the shell's main thread, as they do in the desktop program.
        post([this, target, body = std::move(request->body), answer] {
            handle_page_message({target->label(), target->url(), target->token()}, body,
                                [answer](const std::string& text) { answer->set_value(text); });
        });
        try {
            return reply(client, 200, "application/json", answered.get());
        } catch (const std::future_error&) {
            return reply(client, 404, "text/plain", "the page was replaced");
        }
    }
    if (request->path == "/__loopback/events") {
        auto target = page(token);
        if (!target) return reply(client, 404, "text/plain", "unknown page");
        // No Content-Length is sent, as the stream lasts as long as the connection. The line ":
        // open" is a comment in the event-stream format: it sends the browser some bytes at once
        // without raising an event.
        write_all(client, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n: open\n\n");
        for (;;) {
            if (stopping_) return;
            // Taking a message removes it from the outbox, so two streams on one secret would
            // split the messages between them.
            if (auto data = target->next(stopping_)) {
                const std::string frame = "data: " + *data + "\n\n";
                if (::send(client, frame.data(), frame.size(), MSG_NOSIGNAL) <= 0) return;
            }
        }
    }
    if (request->path == "/__loopback/shell.js") {
        auto target = page(token);
        if (!target) return reply(client, 404, "text/plain", "unknown page");
        std::string shim;
        if (const auto* file = config::find_embedded(config::loopback_scripts(), "loopback_shim.js")) shim = *config::file_contents(*file);
        const bool socket = request->query.count("calls") && request->query["calls"] == "socket";
        // 17 is the length of the placeholder, so the two must change together.
        shim.replace(shim.find("__LOOPBACK_BOOT__"), 17, Json{{"page", target->token()}, {"socket", socket}}.dump());
        return reply(client, 200, "text/javascript",
                     shim + shell::page_bootstrap(config().page_scripts, target->label(), target->token(), origin_));
    }
    std::string path = request->path == "/" ? "index.html" : request->path.substr(1);
    const auto* file = config::find_embedded(config().web_assets, path);
    if (!file) return reply(client, 404, "text/plain", "not found");
    auto body = config::file_contents(*file).value_or("");
    if (path == "index.html") {
        auto made = open_page(request->query.count("label") ? request->query["label"] : "main");
        // ?calls=socket: the page's calls go over one WebSocket instead of a post each.
        const bool socket = request->query.count("calls") && request->query["calls"] == "socket";
        // The script goes right after the opening head tag, so it runs before scripts further down
        // the page. The added &calls=socket is how the choice made in the page's address reaches
        // the shell.js branch above.
        const auto tag = fmt::format("<head><script src=\"/__loopback/shell.js?page={}{}\"></script>", made->token(),
                                     socket ? "&calls=socket" : "");
        if (auto at = body.find("<head>"); at != std::string::npos) body.replace(at, 6, tag);
    }
    reply(client, 200, config::mime_type_for(path), body, path.ends_with(".html"));
}

// The page's calls over one WebSocket: each text message is the page's number for the call,
// a space, and the message the web view would post; the answer comes back under that number.
void LoopbackShell::serve_call_socket(int client, const std::shared_ptr<LoopbackPage>& target, const std::string& key) {
    write_all(client, fmt::format("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Accept: {}\r\n\r\n",
                                  websocket_accept(key)));
    auto writer = std::make_shared<WebSocketWriter>(client);
    // The largest photo the pipeline takes, as base64 text inside its message, with room.
    WebSocketReader reader(client, std::size_t{256} << 20U);
    while (auto message = reader.next(stopping_)) {
        if (message->kind == WebSocketMessage::Kind::Close) {
            // A close frame may start with a two-byte status code, which is sent back without the
            // reason text that can follow it.
            writer->send(websocket_close, message->data.substr(0, 2));
            break;
        }
        if (message->kind == WebSocketMessage::Kind::Ping) {
            writer->send(websocket_pong, message->data);
            continue;
        }
        const auto space = message->data.find(' ');
        // Without a number there is nothing to answer under, so the connection ends. In "7 {...}"
        // space is 1: the decoder gets the text from position 2, and number below is "7 " with its
        // space, ready to stand before the answer.
        if (space == std::string::npos) break;
        // Decoded here, so that the main thread does not read a photo's text character by character.
        auto decoded = shell::decode_page_message(std::string_view(message->data).substr(space + 1));
        if (!decoded) {
            std::fputs("[shell] ignored a malformed page message\n", stderr);
            continue;
        }
        // The shared pointer keeps the job copyable for std::function and still lets it move the
        // message out, so a job must run just once. target and writer are held too, as the answer
        // may come after this function has returned.
        post([this, target, writer, call = std::make_shared<shell::PageMessage>(std::move(*decoded)),
              number = message->data.substr(0, space + 1)] {
            handle_page_message({target->label(), target->url(), target->token()}, std::move(*call),
                                [writer, number](const std::string& answer) { writer->send(websocket_text, answer, number); });
        });
    }
    // The descriptor is closed soon after this and its number may be reused, so late answers must
    // find the writer shut and be dropped.
    writer->close();
}

void LoopbackShell::main_loop() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !posted_.empty(); });
            // An empty queue gets past the wait only when stopping, so jobs already queued at the
            // stop still run before the thread ends.
            if (posted_.empty()) return;
            next = std::move(posted_.front());
            posted_.pop_front();
        }
        // Runs without the lock, because a job may itself call post(), window() or other methods
        // that take mutex_.
        next();
    }
}

void LoopbackShell::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    // main_loop() and wait() sleep on the same condition with different tests, so notify_one()
    // could wake the wrong one and leave the job lying.
    wake_.notify_all();
}

// Records the code and wakes wait(), but stops no thread; that is left to the destructor.
void LoopbackShell::exit(int code) {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    wake_.notify_all();
}

int LoopbackShell::wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return exit_code_.has_value(); });
    return *exit_code_;
}

std::expected<std::shared_ptr<shell::Window>, std::string> LoopbackShell::create_window(shell::WindowOptions options) {
    // The back end asked for a window: a page the browser may open under that label later.
    return std::static_pointer_cast<shell::Window>(open_page(options.label));
}

std::shared_ptr<shell::Window> LoopbackShell::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    std::shared_ptr<shell::Window> found;
    // pages_ is keyed by secret, so a label needs a search; open_page() keeps labels unique, so at
    // most one page matches.
    for (const auto& [token, p] : pages_)
        if (p->label() == label) found = p;
    return found;
}

std::vector<std::shared_ptr<shell::Window>> LoopbackShell::windows() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<shell::Window>> out;
    for (const auto& [token, p] : pages_) out.push_back(p);
    return out;
}

std::vector<shell::Monitor> LoopbackShell::monitors() const { return {{"loopback", {0, 0}, {1920, 1080}, 1.0, true}}; }
std::optional<shell::Monitor> LoopbackShell::primary_monitor() const { return monitors().front(); }
std::expected<std::shared_ptr<shell::Tray>, std::string> LoopbackShell::create_tray(shell::TrayOptions options) {
    auto made = std::make_shared<shell::fake::FakeTray>(std::move(options));
    std::lock_guard lock(mutex_);
    trays_.push_back(made);
    return made;
}

// If several trays share an id, the one created first is found, since trays_ keeps the order of
// creation.
std::shared_ptr<shell::Tray> LoopbackShell::tray(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : trays_)
        if (t->id() == id) return t;
    return nullptr;
}

}  // namespace fl::testkit
