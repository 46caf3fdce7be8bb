/*
 * Writes one streamed reply to a socket while a standing read on the same socket watches for
 * Finder leaving. write_head(), write_chunk(), write_end() and write_error() pass their buffers to
 * write(), which adds the stall limit. A failed write and a failed read both cancel the shared
 * gone token, after which write() refuses at once. That token and the wake channel sit in shared
 * state that pending handlers and wakers keep alive beyond the link.
 */
#include "bridge/routes/finder_link.hpp"

#include "bridge/bridge_reply.hpp"
#include "bridge/download_framing.hpp"

#include <array>

namespace fl::bridge::routes {

namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// Finder that reads nothing for this long is taken as gone.
constexpr std::chrono::seconds kWriteStall{120};

}  // namespace

FinderLink::FinderLink(asio::ip::tcp::socket& socket)
    : socket_(socket), shared_(std::make_shared<Shared>(socket.get_executor())) {
    watch();
}

FinderLink::~FinderLink() {
    // The watch's handler runs on this strand too, so it sees the flag before it re-arms.
    shared_->stopped = true;
    std::error_code ignored;
    socket_.cancel(ignored);
}

void FinderLink::watch() {
    // Bytes after the request are ignored; the end of the stream or an error means Finder left.
    socket_.async_read_some(asio::buffer(*sink_), [this, shared = shared_, sink = sink_](std::error_code error, std::size_t) {
        // Once stopped is set the link may be destroyed, so `this` must not be used; shared and
        // sink are captured to outlive it.
        if (shared->stopped) return;
        if (!error) return watch();
        shared->gone.cancel();
        shared->news.try_send(asio::error_code{}, 0);
    });
}

// The channel holds one wake; a send while it is full is dropped, which suits a waiter that
// rechecks everything when it resumes.
void FinderLink::wake() const { shared_->news.try_send(asio::error_code{}, 0); }

std::function<void()> FinderLink::waker() const {
    return [shared = shared_] { shared->news.try_send(asio::error_code{}, 0); };
}

asio::awaitable<void> FinderLink::wait_for_news() { co_await shared_->news.async_receive(kTuple); }

asio::awaitable<std::expected<void, std::string>> FinderLink::write(std::span<const asio::const_buffer> buffers) {
    if (shared_->gone.cancelled()) co_return std::unexpected("Finder closed the connection.");
    asio::steady_timer timer(socket_.get_executor());
    timer.expires_after(kWriteStall);
    using namespace asio::experimental::awaitable_operators;
    // With kTuple errors arrive as values, so whichever side finishes first wins, even with an
    // error, and the other is cancelled.
    auto outcome = co_await (asio::async_write(socket_, buffers, kTuple) || timer.async_wait(kTuple));
    std::string failure;
    if (outcome.index() == 1) {
        failure = "Finder stopped reading the download.";
    } else if (auto [error, written] = std::get<0>(outcome); error) {
        failure = error.message();
    }
    if (failure.empty()) co_return std::expected<void, std::string>{};
    shared_->gone.cancel();
    co_return std::unexpected(std::move(failure));
}

asio::awaitable<std::expected<void, std::string>> FinderLink::write_head() {
    // Set before writing: after a partly sent head an error reply would be garbage.
    head_sent_ = true;
    const std::array buffers{asio::buffer(kDownloadHead.data(), kDownloadHead.size())};
    co_return co_await write(buffers);
}

asio::awaitable<std::expected<void, std::string>> FinderLink::write_chunk(std::span<const char> data) {
    const std::string prefix = chunk_prefix(data.size());
    const std::array buffers{asio::buffer(prefix), asio::buffer(data.data(), data.size()),
                             asio::buffer(kChunkTail.data(), kChunkTail.size())};
    co_return co_await write(buffers);
}

asio::awaitable<std::expected<void, std::string>> FinderLink::write_end() {
    const std::array buffers{asio::buffer(kDownloadEnd.data(), kDownloadEnd.size())};
    co_return co_await write(buffers);
}

asio::awaitable<void> FinderLink::write_error(const BridgeError& error) {
    const std::string reply = bridge_error_reply(error);
    const std::array buffers{asio::buffer(reply)};
    co_await write(buffers);
}

}  // namespace fl::bridge::routes
