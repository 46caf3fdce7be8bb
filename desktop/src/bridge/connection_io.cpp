#include "bridge/connection_io.hpp"

#include "bridge/asio.hpp"

#include <array>

namespace fl::bridge {

namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

ConnectionIo::ConnectionIo(asio::ip::tcp::socket socket, std::chrono::milliseconds idle_timeout)
    : socket_(std::move(socket)), timer_(socket_.get_executor()), idle_timeout_(idle_timeout) {
    std::error_code ignored;
    socket_.non_blocking(true, ignored);
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

asio::awaitable<ReadResult> ConnectionIo::read_some(std::span<char> into, ReadLimit limit) {
    // Bytes are usually there already (the peer writes its request at once): take them
    // without arming a timer.
    std::error_code error;
    std::size_t got = socket_.read_some(asio::buffer(into.data(), into.size()), error);
    if (error != asio::error::would_block) co_return ReadResult{got, error};

    if (limit == ReadLimit::Patient) {
        auto [waited, bytes] = co_await socket_.async_read_some(asio::buffer(into.data(), into.size()), kTuple);
        co_return ReadResult{bytes, waited};
    }
    timer_.expires_after(idle_timeout_);
    auto outcome = co_await (socket_.async_read_some(asio::buffer(into.data(), into.size()), kTuple) ||
                             timer_.async_wait(kTuple));
    if (outcome.index() == 1) co_return ReadResult{0, asio::error::timed_out};
    auto [read_error, bytes] = std::get<0>(outcome);
    co_return ReadResult{bytes, read_error};
}

asio::awaitable<void> ConnectionIo::write_all(std::string_view bytes) {
    // Replies are small: they nearly always fit the socket buffer in one go.
    std::error_code error;
    bytes.remove_prefix(socket_.write_some(asio::buffer(bytes.data(), bytes.size()), error));
    if (bytes.empty() || (error && error != asio::error::would_block)) co_return;
    // A peer that stops reading must not hold the connection for ever.
    timer_.expires_after(idle_timeout_);
    co_await (asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), kTuple) || timer_.async_wait(kTuple));
}

asio::awaitable<void> ConnectionIo::close(bool drain, std::chrono::milliseconds drain_time, std::size_t drain_bytes) {
    std::error_code ignored;
    if (drain) {
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        const auto deadline = std::chrono::steady_clock::now() + drain_time;
        std::array<char, 16384> sink{};
        std::size_t drained = 0;
        while (drained < drain_bytes) {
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
