#pragma once
// Reads and writes of one bridge connection, with the idle time-out and the drain that lets a
// peer read an early reply. Internal to the transport.
#include "bridge/asio.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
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
    ~ConnectionIo();
    ConnectionIo(const ConnectionIo&) = delete;
    ConnectionIo& operator=(const ConnectionIo&) = delete;

    asio::ip::tcp::socket& socket() { return socket_; }

    // One read of what is there now, without waiting: asio::error::would_block when nothing is.
    ReadResult read_now(std::span<char> into);

    // Waits until the peer has sent something (or closed). With ReadLimit::Idle, gives
    // asio::error::timed_out when nothing came within the idle time-out.
    asio::awaitable<std::error_code> wait_readable(ReadLimit limit);

    // One read of at most into.size() bytes, waiting as wait_readable does.
    asio::awaitable<ReadResult> read_some(std::span<char> into, ReadLimit limit);

    // Writes all of bytes; a failure, or a peer that takes nothing for the idle time-out, is
    // ignored (the peer may be gone).
    asio::awaitable<void> write_all(std::string_view bytes);

    // Ends the connection after a reply. With unread request bytes still coming, first closes
    // our side for writing and reads what arrives (bounded in time and bytes), because closing
    // with unread bytes makes the kernel send a reset that can destroy the reply in flight.
    asio::awaitable<void> close(bool drain, std::chrono::milliseconds drain_time, std::size_t drain_bytes);

private:
    // The idle time-out is one timer per connection that is re-armed only when it fires early,
    // rather than a timer per read: most requests arrive in one read.
    struct Watch {
        ConnectionIo* io = nullptr;  // cleared when the connection goes
    };
    void arm_watch();
    static void on_watch(const std::shared_ptr<Watch>& watch, const std::error_code& error);

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    std::chrono::milliseconds idle_timeout_;
    std::shared_ptr<Watch> watch_;
    std::chrono::steady_clock::time_point deadline_{};
    bool watching_ = false;      // a wait is under the idle time-out
    bool timer_pending_ = false;
    bool timed_out_ = false;
};

}  // namespace fl::bridge
