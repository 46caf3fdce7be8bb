#pragma once
// The camera FTP server's outer loop: accepts control connections on a bound listener, serves
// at most a fixed number at once (the rest are closed without a word), and ends when the tether
// session's stop signal comes. Sessions already running go on after a stop until the camera
// leaves or falls silent.
#include "tether/ftp_async.hpp"
#include "platform/stop_signal.hpp"
#include "tether/ftp_config.hpp"

#include <expected>
#include <memory>
#include <string>

namespace fl::tether {

// A TCP listener on address:port (port 0: the system picks one), ready for start_ftp_server.
std::expected<tcp::acceptor, std::error_code> bind_ftp_listener(asio::io_context& io, const asio::ip::address& address,
                                                                std::uint16_t port);

class FtpServer : public std::enable_shared_from_this<FtpServer> {
public:
    // Starts the accept loop on io and returns at once. The loop keeps the server alive until
    // the stop comes; then it closes the control port and later connection attempts are refused.
    // File work and upload copies run on a blocking pool of the server's own (a thread per
    // possible session, two more), kept alive for as long as any session needs it.
    static std::shared_ptr<FtpServer> start(asio::io_context& io, tcp::acceptor listener, FtpServerContext context,
                                            const platform::StopReceiver& stop);

    std::uint16_t port() const { return port_; }

    // Use start(); public only for make_shared.
    FtpServer(asio::io_context& io, tcp::acceptor listener, FtpServerContext context);

private:
    void stop();
    asio::awaitable<void> run_ftp_server();
    void spawn_session(tcp::socket connection);

    asio::io_context& io_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::acceptor listener_;
    std::shared_ptr<const FtpServerContext> context_;
    std::shared_ptr<asio::thread_pool> blocking_;
    std::uint16_t port_ = 0;
    bool stopped_ = false;  // only touched on strand_
    platform::StopReceiver::Subscription stop_subscription_;
};

}  // namespace fl::tether
