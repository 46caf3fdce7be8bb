#include "net/http_transfer.hpp"

#include "net/connection_share.hpp"
#include "net/dev_service_route.hpp"
#include "net/http_failure.hpp"
#include "platform/errors.hpp"

#include "fl/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fl::net {

namespace {

// The body bytes the reply may hold before the socket is no longer read.
constexpr std::size_t kBufferCap = 256U << 10U;
constexpr int kPollMillis = 100;
// libcurl's upload buffer: its 64 KiB default costs a callback, a copy and a TLS write for
// every 64 KiB; 1 MiB lets a file body be read in one piece per buffer and written out in
// large runs of TLS records.
constexpr long kUploadBuffer = 1L << 20;
// libcurl's receive buffer: at its 16 KiB default a large body costs a callback, and for a
// consumer writing to a file a write call, for every 16 KiB.
constexpr long kReceiveBuffer = 128L << 10;

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 32 && byte < 127 && std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
    });
}

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The build names the test authority with a literal, so its text ends in the NUL libcurl needs.
static_assert(settings::test_certificate_authority.data()[settings::test_certificate_authority.size()] == '\0');

// The test authority's file, or null while there is none. Once there it is taken to stay:
// looking again for every request would cost a walk of its path each time.
const char* test_authority() {
    static std::atomic<bool> seen{false};
    const char* path = settings::test_certificate_authority.data();
    if (!seen.load(std::memory_order_relaxed)) {
        std::error_code ignored;
        if (settings::test_certificate_authority.empty() || !std::filesystem::exists(path, ignored)) return nullptr;
        seen.store(true, std::memory_order_relaxed);
    }
    return path;
}

HttpError invalid(std::string cause) {
    return {HttpPhase::Request, HttpFailure::InvalidRequest, "error sending request: " + cause};
}

}  // namespace

bool is_valid_header(const HttpHeader& header) {
    if (!is_token(header.name)) return false;
    return header.value.find_first_of(std::string_view{"\r\n\0", 3}) == std::string::npos;
}

Transfer::Transfer(HttpRequest request, std::shared_ptr<ConnectionShare> share, CancelToken cancel)
    : request_(std::move(request)), share_(std::move(share)), cancel_(std::move(cancel)) {}

Transfer::~Transfer() {
    if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    // The handle outlives this transfer: its socket reports must not reach it afterwards.
    if (multi_ != nullptr) curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    // The multi handle keeps the connection for the client's next transfer; a connection left
    // in the middle of a reply has been closed by the removal above.
    if (multi_ != nullptr && share_) share_->give_back(multi_, std::move(origin_));
    else if (multi_ != nullptr) curl_multi_cleanup(multi_);
    curl_slist_free_all(header_list_);
    if (body_fd_ >= 0) ::close(body_fd_);
}

std::expected<std::unique_ptr<Transfer>, HttpError> Transfer::begin(HttpRequest request, TransferLimits limits,
                                                                    std::shared_ptr<ConnectionShare> share,
                                                                    CancelToken cancel) {
    if (!is_token(request.method)) return std::unexpected(invalid("the method is not a valid token"));
    for (const auto& header : request.headers)
        if (!is_valid_header(header))
            return std::unexpected(invalid("header \"" + header.name + "\" holds a line break, a NUL or a bad name"));
    const auto url = parse_url(request.url);
    if (!url) return std::unexpected(invalid("invalid URL: " + url.error()));

    std::unique_ptr<Transfer> transfer{new Transfer(std::move(request), std::move(share), std::move(cancel))};
    if (auto configured = transfer->configure(limits, *url); !configured) return std::unexpected(configured.error());
    return transfer;
}

std::expected<void, HttpError> Transfer::configure(const TransferLimits& limits, const ParsedUrl& url) {
    const std::string_view host = url.host;
    origin_ = url.scheme + "://" + url.host + ":" + (url.port ? std::to_string(*url.port) : std::string{});
    easy_ = curl_easy_init();
    if (share_) {
        const auto taken = share_->take_multi(origin_);
        multi_ = taken.multi;
        kept_connection_ = taken.to_origin;
    } else {
        multi_ = curl_multi_init();
    }
    if (easy_ == nullptr || multi_ == nullptr) return std::unexpected(invalid("the transfer library is out of memory"));
    // Told of the sockets the transfer waits on when it is stepped; cleared when it goes.
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);

    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect.value_or(limits.total).count()));
    if (limits.stall) {
        // Below one byte a second for the whole stall time; libcurl skips paused transfers.
        const auto seconds = std::max<long>(1, static_cast<long>((limits.stall->count() + 999) / 1000));
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if constexpr (settings::development_build) {
        // The system store stays trusted through its folder; the file adds the test authority.
        if (const char* authority = test_authority()) curl_easy_setopt(easy_, CURLOPT_CAINFO, authority);
        if (const auto& route = dev_service_route(); route && !route->proxy.empty() && is_dev_service_host(host))
            curl_easy_setopt(easy_, CURLOPT_PROXY, route->proxy.c_str());
    }
    // An empty proxy also overrides http_proxy and the other proxy variables of the environment.
    if (limits.direct) curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    if (share_) curl_easy_setopt(easy_, CURLOPT_SHARE, share_->handle());

    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);

    for (const auto& header : request_.headers) {
        // "Name;" is how libcurl is told to send a header with an empty value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        header_list_ = curl_slist_append(header_list_, line.c_str());
    }
    header_list_ = curl_slist_append(header_list_, "Expect:");
    // A body in memory is handed over as POST data, and libcurl would then add a form type.
    const bool typed = std::ranges::any_of(request_.headers, [](const HttpHeader& h) {
        return h.name.size() == 12 && curl_strnequal(h.name.c_str(), "Content-Type", 12) != 0;
    });
    if (std::holds_alternative<std::string>(request_.body) && !typed)
        header_list_ = curl_slist_append(header_list_, "Content-Type:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);

    if (auto body = configure_body(); !body) return body;
    curl_multi_add_handle(multi_, easy_);
    return {};
}

std::expected<void, HttpError> Transfer::configure_body() {
    const std::string& method = request_.method;
    if (std::holds_alternative<std::monostate>(request_.body)) {
        if (method == "GET") {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        return {};
    }
    if (const auto* text = std::get_if<std::string>(&request_.body)) {
        // As POST data, a small body leaves in the same write (and TLS record) as the head
        // instead of a read callback's second one; libcurl can also send it again by itself.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text->size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, text->data());
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        return {};
    }
    curl_off_t length = -1;
    if (const auto* range = std::get_if<FileRange>(&request_.body)) {
        body_fd_ = ::open(range->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (body_fd_ < 0)
            return std::unexpected(HttpError{HttpPhase::Request, HttpFailure::BodySource,
                                             "error sending request: could not open the body file: " +
                                                 platform::errno_text(errno)});
        body_offset_ = range->offset;
        body_left_ = range->length;
        length = static_cast<curl_off_t>(range->length);
    } else if (const auto& produced = std::get<ProducedBody>(request_.body); produced.length) {
        length = static_cast<curl_off_t>(*produced.length);
    }
    curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, length);
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    // A kept connection the peer closed meanwhile makes libcurl send the request again on a
    // new one; a file range can start over, a producer's body cannot.
    if (std::holds_alternative<FileRange>(request_.body)) {
        curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
        curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
    }
    if (length < 0 || length > 64L << 10) curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
    return {};
}

template <typename Done>
std::expected<void, HttpError> Transfer::pump(Done done) {
    while (!done() && !finished_) {
        if (cancel_.cancelled()) return std::unexpected(describe_failure(
            head_complete_ ? HttpPhase::Body : HttpPhase::Request, HttpFailure::Cancelled, {}));
        int running = 0;
        curl_multi_perform(multi_, &running);
        note_end();
        if (done() || finished_) break;
        curl_multi_poll(multi_, nullptr, 0, kPollMillis, nullptr);
    }
    // What the caller waited for arrived: a failure after it (a body cut short right behind
    // the head) is reported by the next read, once the bytes before it are taken.
    if (done()) return {};
    if (finished_ && result_ != CURLE_OK) return std::unexpected(failure(result_));
    if (finished_ && !head_complete_) {
        // Finished without a final status line: nothing usable arrived.
        return std::unexpected(
            HttpError{HttpPhase::Request, HttpFailure::Closed, "error sending request: connection closed before a reply"});
    }
    return {};
}

std::expected<void, HttpError> Transfer::wait_head() {
    return pump([this] { return head_complete_; });
}

void Transfer::advance(bool readable) {
    if (cancel_.cancelled() || head_complete_ || finished_) return;
    // The socket interface, unlike a plain perform, tells on_socket what the transfer waits for.
    const int socket = read_socket();
    int running = 0;
    if (readable && socket >= 0) curl_multi_socket_action(multi_, socket, CURL_CSELECT_IN, &running);
    else curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    note_end();
}

void Transfer::note_end() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        finished_ = true;
        result_ = message->data.result;
    }
}

int Transfer::read_socket() const {
    return sockets_.size() == 1 && sockets_.front().what == CURL_POLL_IN ? static_cast<int>(sockets_.front().socket) : -1;
}

std::chrono::milliseconds Transfer::step_limit() const {
    long millis = -1;
    curl_multi_timeout(multi_, &millis);
    // Without a timer of libcurl's own, the cancel token still wants a look now and then.
    return std::chrono::milliseconds(millis < 0 ? kPollMillis : std::min<long>(millis, kPollMillis));
}

int Transfer::on_socket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& sockets = static_cast<Transfer*>(self)->sockets_;
    const auto known = std::ranges::find(sockets, socket, &Awaited::socket);
    if (what == CURL_POLL_REMOVE) {
        if (known != sockets.end()) sockets.erase(known);
    } else if (known != sockets.end()) {
        known->what = what;
    } else {
        sockets.push_back({socket, what});
    }
    return 0;
}

std::expected<std::size_t, HttpError> Transfer::read(std::span<char> buffer) {
    if (buffer.empty()) return 0;
    auto ready = pump([&] { return consumed_ < buffer_.size(); });
    if (!ready && consumed_ >= buffer_.size()) return std::unexpected(ready.error());
    const std::size_t count = std::min(buffer.size(), buffer_.size() - consumed_);
    std::memcpy(buffer.data(), buffer_.data() + consumed_, count);
    consumed_ += count;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
        if (paused_) {
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
    }
    return count;
}

std::expected<std::uint64_t, HttpError> Transfer::read_into(const BodyConsumer& consumer) {
    consumed_total_ = 0;
    if (consumed_ < buffer_.size()) {
        if (auto taken = consumer(std::span<const char>{buffer_.data() + consumed_, buffer_.size() - consumed_}); !taken)
            return std::unexpected(HttpError{HttpPhase::Body, HttpFailure::Consumer, taken.error()});
        consumed_total_ = buffer_.size() - consumed_;
    }
    std::string{}.swap(buffer_);
    consumed_ = 0;
    consumer_ = &consumer;
    if (paused_) {
        // Unpausing may deliver what libcurl held back at once, to the consumer.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    auto ended = pump([] { return false; });
    consumer_ = nullptr;
    if (consumer_error_) return std::unexpected(HttpError{HttpPhase::Body, HttpFailure::Consumer, *consumer_error_});
    if (!ended) return std::unexpected(ended.error());
    return consumed_total_;
}

HttpError Transfer::failure(CURLcode code) const {
    const HttpPhase phase = head_complete_ ? HttpPhase::Body : HttpPhase::Request;
    if (code == CURLE_ABORTED_BY_CALLBACK && cancel_.cancelled()) return describe_failure(phase, HttpFailure::Cancelled, {});
    if (!body_error_.empty()) return describe_failure(phase, HttpFailure::BodySource, body_error_);
    return describe_curl_failure(phase, code, error_buffer_);
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    const std::string_view line = trim_line({data, bytes});
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim 1xx head (or a redirect hop) is forgotten.
        transfer.head_ = {};
        transfer.head_complete_ = false;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) transfer.head_.status = std::atoi(std::string{line.substr(space + 1, 3)}.c_str());
    } else if (line.empty()) {
        const int status = transfer.head_.status;
        if (status >= 200 || status == 101) transfer.head_complete_ = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        transfer.head_.headers.push_back({std::string{line.substr(0, colon)}, std::string{value}});
    }
    return bytes;
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    if (transfer.consumer_ != nullptr) {
        if (auto taken = (*transfer.consumer_)(std::span<const char>{data, bytes}); !taken) {
            transfer.consumer_error_ = std::move(taken.error());
            return 0;  // ends the transfer
        }
        transfer.consumed_total_ += bytes;
        return bytes;
    }
    if (transfer.buffer_.size() - transfer.consumed_ >= kBufferCap) {
        // The caller has not taken what is buffered: stop reading the socket until it does.
        transfer.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer.buffer_.append(data, bytes);
    return bytes;
}

std::size_t Transfer::on_read(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t room = size * count;
    if (transfer.body_fd_ >= 0) {
        const std::size_t want = std::min(room, static_cast<std::size_t>(transfer.body_left_));
        if (want == 0) return 0;
        const ssize_t got = ::pread(transfer.body_fd_, data, want, static_cast<off_t>(transfer.body_offset_));
        if (got <= 0) {
            transfer.body_error_ = got == 0 ? "the body file ended early" : platform::errno_text(errno);
            return CURL_READFUNC_ABORT;
        }
        transfer.body_offset_ += static_cast<std::uint64_t>(got);
        transfer.body_left_ -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    auto& produced = std::get<ProducedBody>(transfer.request_.body);
    auto got = produced.produce(std::span<char>{data, room});
    if (!got) {
        transfer.body_error_ = got.error().empty() ? std::string{"the body source failed"} : got.error();
        return CURL_READFUNC_ABORT;
    }
    return std::min(*got, room);
}

int Transfer::on_seek(void* self, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(self);
    const auto* range = std::get_if<FileRange>(&transfer.request_.body);
    if (origin != SEEK_SET || offset != 0 || range == nullptr) return CURL_SEEKFUNC_CANTSEEK;
    transfer.body_offset_ = range->offset;
    transfer.body_left_ = range->length;
    return CURL_SEEKFUNC_OK;
}

int Transfer::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->cancel_.cancelled() ? 1 : 0;
}

}  // namespace fl::net
