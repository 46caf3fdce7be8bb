#pragma once
// Reads and writes of one bridge connection, with the idle time-out and the drain that lets a
// peer read an early reply. Internal to the transport.
#include "bridge/asio.hpp"

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

namespace fl::bridge {

enum class ReadLimit {
    Idle,     // give up with asio::error::timed_out after the idle time-out
    Patient,  // wait as long as the peer takes (an authenticated upload)
};

struct ReadResult {
    std::size_t bytes = 0;
    std::error_code error;  // asio::error::eof when the peer closed
};

class ConnectionIo {
public:
    ConnectionIo(asio::ip::tcp::socket socket, std::chrono::milliseconds idle_timeout);

    asio::ip::tcp::socket& socket() { return socket_; }

    // One read of at most into.size() bytes.
    asio::awaitable<ReadResult> read_some(std::span<char> into, ReadLimit limit);

    // Writes all of bytes; a failure, or a peer that takes nothing for the idle time-out, is
    // ignored (the peer may be gone).
    asio::awaitable<void> write_all(std::string_view bytes);

    // Ends the connection after a reply. With unread request bytes still coming, first closes
    // our side for writing and reads what arrives (bounded in time and bytes), because closing
    // with unread bytes makes the kernel send a reset that can destroy the reply in flight.
    asio::awaitable<void> close(bool drain, std::chrono::milliseconds drain_time, std::size_t drain_bytes);

private:
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    std::chrono::milliseconds idle_timeout_;
};

}  // namespace fl::bridge
