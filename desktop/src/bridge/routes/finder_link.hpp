#pragma once
// FinderLink: the connection a streamed download writes to. It frames the reply (head, chunks,
// end marker), notices when Finder goes away, and wakes the download when that happens or when
// one of its storage requests has news. Used on the connection's strand only; wake() and the
// gone token are safe from any thread.
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "net/http_request.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/experimental/concurrent_channel.hpp>
#pragma GCC diagnostic pop

#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace fl::bridge::routes {

class FinderLink {
public:
    // Starts watching the socket for Finder's close (the request has been read whole, so
    // nothing more should arrive).
    explicit FinderLink(asio::ip::tcp::socket& socket);
    ~FinderLink();  // stops the watch
    FinderLink(const FinderLink&) = delete;
    FinderLink& operator=(const FinderLink&) = delete;

    // Each write fails with the system's text, also when Finder stops reading for the stall
    // limit. The head goes once; head_sent() is true from its first attempt on.
    asio::awaitable<std::expected<void, std::string>> write_head();
    asio::awaitable<std::expected<void, std::string>> write_chunk(std::span<const char> data);  // never empty
    asio::awaitable<std::expected<void, std::string>> write_end();
    // An error reply; only before the head.
    asio::awaitable<void> write_error(const BridgeError& error);
    bool head_sent() const { return head_sent_; }

    // Cancelled once Finder has closed its side or a write failed: every storage request of
    // the download carries it.
    const net::CancelToken& gone() const { return shared_->gone; }
    // Resumes a waiting wait_for_news(); a wake while nobody waits is kept for the next wait.
    void wake() const;
    std::function<void()> waker() const;
    asio::awaitable<void> wait_for_news();

private:
    using Channel = asio::experimental::concurrent_channel<void(asio::error_code, int)>;
    struct Shared {
        explicit Shared(const asio::any_io_executor& executor) : news(executor, 1) {}
        net::CancelToken gone;
        Channel news;
        bool stopped = false;  // the link has ended; touched on the strand only
    };
    asio::awaitable<std::expected<void, std::string>> write(std::span<const asio::const_buffer> buffers);
    void watch();

    asio::ip::tcp::socket& socket_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::array<char, 512>> sink_ = std::make_shared<std::array<char, 512>>();
    bool head_sent_ = false;
};

}  // namespace fl::bridge::routes
