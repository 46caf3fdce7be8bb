/*
 * Moves bytes over one non-blocking socket: each read or write is tried at once, and the coroutine
 * suspends only when the socket is not ready. One timer serves the idle watch, the rest of a write
 * and the drain; setting a new expiry cancels the wait pending on it. The idle watch ends a read
 * by cancelling the socket's operations.
 */
#include "bridge/connection_io.hpp"

#include "bridge/asio.hpp"

#include <array>

namespace fl::bridge {

namespace {

using namespace asio::experimental::awaitable_operators;
// Makes an operation hand back its error code as a value instead of throwing it.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

ConnectionIo::ConnectionIo(asio::ip::tcp::socket socket, std::chrono::milliseconds idle_timeout)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      idle_timeout_(idle_timeout),
      watch_(std::make_shared<Watch>(Watch{this})) {
    std::error_code ignored;
    // Without this, read_now would block the thread when nothing has arrived, instead of giving
    // would_block.
    socket_.non_blocking(true, ignored);
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

// A cancelled timer wait still runs its handler later; the shared Watch outlives this object and
// shows it a null pointer.
ConnectionIo::~ConnectionIo() { watch_->io = nullptr; }

ReadResult ConnectionIo::read_now(std::span<char> into) {
    std::error_code error;
    const std::size_t got = socket_.read_some(asio::buffer(into.data(), into.size()), error);
    return {got, error};
}

void ConnectionIo::arm_watch() {
    deadline_ = std::chrono::steady_clock::now() + idle_timeout_;
    watching_ = true;
    if (timer_pending_) return;  // it fires at an earlier deadline and re-arms itself
    timer_pending_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([watch = watch_](const std::error_code& error) { on_watch(watch, error); });
}

// Runs on the connection's strand, like everything else of the connection.
void ConnectionIo::on_watch(const std::shared_ptr<Watch>& watch, const std::error_code& error) {
    ConnectionIo* io = watch->io;
    if (io == nullptr) return;
    io->timer_pending_ = false;
    // An error means the wait was cancelled by a new expiry. With watching_ false the read has
    // already ended, so the timer rests until the next arm_watch.
    if (error || !io->watching_) return;
    // With a 10 s time-out, waits armed at 0 s and 4 s share one timer: it fires at 10 s, finds
    // the deadline at 14 s and sleeps 4 s more.
    if (std::chrono::steady_clock::now() < io->deadline_) {
        io->timer_pending_ = true;
        io->timer_.expires_at(io->deadline_);
        io->timer_.async_wait([watch](const std::error_code& again) { on_watch(watch, again); });
        return;
    }
    // Set before the cancel, so that wait_readable reports timed_out rather than the bare
    // cancellation.
    io->timed_out_ = true;
    std::error_code ignored;
    io->socket_.cancel(ignored);
}

asio::awaitable<std::error_code> ConnectionIo::wait_readable(ReadLimit limit) {
    if (limit == ReadLimit::Idle) arm_watch();
    auto [error] = co_await socket_.async_wait(asio::ip::tcp::socket::wait_read, kTuple);
    watching_ = false;
    if (timed_out_) co_return asio::error::timed_out;
    co_return error;
}

asio::awaitable<ReadResult> ConnectionIo::read_some(std::span<char> into, ReadLimit limit) {
    while (true) {
        // Bytes are usually there already: the peer writes its request at once.
        ReadResult got = read_now(into);
        if (got.error != asio::error::would_block) co_return got;
        if (const std::error_code error = co_await wait_readable(limit)) co_return ReadResult{0, error};
    }
}

asio::awaitable<void> ConnectionIo::write_all(std::string_view bytes) {
    // Replies are small: they nearly always fit the socket buffer in one go.
    std::error_code error;
    // A write that would block takes 0 bytes, so everything is left for the asynchronous write
    // below.
    bytes.remove_prefix(socket_.write_some(asio::buffer(bytes.data(), bytes.size()), error));
    if (bytes.empty() || (error && error != asio::error::would_block)) co_return;
    // A peer that stops reading must not hold the connection for ever.
    timer_.expires_after(idle_timeout_);
    // Whichever finishes first cancels the other; the timer covers the whole remainder, not each
    // piece of it.
    co_await (asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), kTuple) || timer_.async_wait(kTuple));
}

asio::awaitable<void> ConnectionIo::close(bool drain, std::chrono::milliseconds drain_time, std::size_t drain_bytes) {
    std::error_code ignored;
    if (drain) {
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        const auto deadline = std::chrono::steady_clock::now() + drain_time;
        std::array<char, 16384> sink{};
        std::size_t drained = 0;
        // The bound is tested between reads, so it can be passed by less than one sink: with a
        // bound of 20000, two full reads drain 32768.
        while (drained < drain_bytes) {
            // Recomputed each turn, so a peer that sends in trickles cannot stretch the total
            // time.
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= decltype(left)::zero()) break;
            timer_.expires_after(left);
            auto outcome = co_await (socket_.async_read_some(asio::buffer(sink), kTuple) || timer_.async_wait(kTuple));
            if (outcome.index() == 1) break;
            auto [error, bytes] = std::get<0>(outcome);
            if (error) break;
            drained += bytes;
        }
    }
    socket_.close(ignored);
}

}  // namespace fl::bridge
