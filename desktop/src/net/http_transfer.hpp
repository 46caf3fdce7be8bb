#pragma once
// One libcurl transfer driven on the calling thread, or stepped by a caller's event loop.
// Internal to the net folder: callers use HttpClient and HttpReply.
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fl::net {

class ConnectionShare;

struct TransferLimits {
    std::chrono::milliseconds total;
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> stall;
    bool direct = false;  // no proxy at all
};

class Transfer {
public:
    // Checks the request and sets the transfer up; nothing is sent yet.
    static std::expected<std::unique_ptr<Transfer>, HttpError> begin(HttpRequest request, TransferLimits limits,
                                                                     std::shared_ptr<ConnectionShare> share,
                                                                     CancelToken cancel);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Waits for the reply head (or the transfer's end).
    std::expected<void, HttpError> wait_head();
    // One step without waiting, for the socket of read_socket() having bytes to read, or for
    // time having passed. The first step may be made at once after begin().
    void advance(bool readable);
    // The one socket the transfer waits to read, or -1 when it waits for anything else.
    int read_socket() const;
    // How long a caller stepping the transfer may wait for its socket before the next step.
    std::chrono::milliseconds step_limit() const;
    // Whether the transfer got a connection handle that last went to the same place, which
    // most likely still holds an open connection there.
    bool kept_connection() const { return kept_connection_; }
    bool head_complete() const { return head_complete_; }

    const ReplyHead& head() const { return head_; }
    bool finished() const { return finished_; }
    std::size_t buffered() const { return buffer_.size() - consumed_; }
    std::expected<std::size_t, HttpError> read(std::span<char> buffer);
    // Every body byte left to the consumer, handed on from libcurl's own buffer as it arrives.
    std::expected<std::uint64_t, HttpError> read_into(const BodyConsumer& consumer);

private:
    Transfer(HttpRequest request, std::shared_ptr<ConnectionShare> share, CancelToken cancel);

    std::expected<void, HttpError> configure(const TransferLimits& limits, const ParsedUrl& url);
    std::expected<void, HttpError> configure_body();
    template <typename Done>
    std::expected<void, HttpError> pump(Done done);
    // Takes libcurl's word that the transfer has ended, with its result.
    void note_end();
    HttpError failure(CURLcode code) const;

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_read(char* data, std::size_t size, std::size_t count, void* self);
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int on_seek(void* self, curl_off_t offset, int origin);
    static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void*);

    HttpRequest request_;
    std::shared_ptr<ConnectionShare> share_;
    CancelToken cancel_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    std::string origin_;  // "scheme://host:port", the key of the multi handle's connections
    bool kept_connection_ = false;
    // The sockets the stepped transfer waits on, as libcurl announces them.
    struct Awaited {
        curl_socket_t socket;
        int what;  // CURL_POLL_IN, _OUT or _INOUT
    };
    std::vector<Awaited> sockets_;
    curl_slist* header_list_ = nullptr;
    char error_buffer_[CURL_ERROR_SIZE] = {};

    ReplyHead head_;
    bool head_complete_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    bool paused_ = false;
    std::string buffer_;
    std::size_t consumed_ = 0;
    // Set while read_into runs: body bytes skip buffer_ and go straight to it.
    const BodyConsumer* consumer_ = nullptr;
    std::uint64_t consumed_total_ = 0;
    std::optional<std::string> consumer_error_;

    int body_fd_ = -1;
    std::uint64_t body_offset_ = 0;
    std::uint64_t body_left_ = 0;
    std::string body_error_;
};

}  // namespace fl::net
