#include "tether/ftp_server.hpp"

#include "platform/detached_spawn.hpp"
#include "tether/ftp_session.hpp"

namespace fl::tether {

std::expected<tcp::acceptor, std::error_code> bind_ftp_listener(asio::io_context& io, const asio::ip::address& address,
                                                                std::uint16_t port) {
    tcp::acceptor listener{io};
    const tcp::endpoint endpoint{address, port};
    std::error_code error;
    listener.open(endpoint.protocol(), error);
    if (!error) platform::set_close_on_exec(listener.native_handle());
    if (!error) listener.set_option(tcp::acceptor::reuse_address{true}, error);
    if (!error) listener.bind(endpoint, error);
    if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
    if (error) return std::unexpected(error);
    return listener;
}

FtpServer::FtpServer(asio::io_context& io, tcp::acceptor listener, FtpServerContext context)
    : io_(io),
      strand_(asio::make_strand(io)),
      listener_(std::move(listener)),
      context_(std::make_shared<const FtpServerContext>(std::move(context))),
      // A thread per session that may be copying an upload, and two for the short file work.
      blocking_(std::make_shared<asio::thread_pool>(context_->config.limits.max_sessions + 2)) {
    std::error_code ignored;
    port_ = listener_.local_endpoint(ignored).port();
}

std::shared_ptr<FtpServer> FtpServer::start(asio::io_context& io, tcp::acceptor listener, FtpServerContext context,
                                            const platform::StopReceiver& stop) {
    auto server = std::make_shared<FtpServer>(io, std::move(listener), std::move(context));
    asio::co_spawn(server->strand_, [server]() { return server->run_ftp_server(); }, asio::detached);
    // The signal's waiting list must not keep a finished server alive.
    server->stop_subscription_ = stop.on_stop([weak = std::weak_ptr<FtpServer>(server)] {
        if (auto alive = weak.lock()) alive->stop();
    });
    return server;
}

// Runs on the sending thread; the loop's state is only touched on its strand.
void FtpServer::stop() {
    asio::post(strand_, [self = shared_from_this()] {
        self->stopped_ = true;
        std::error_code ignored;
        self->listener_.close(ignored);
    });
}

asio::awaitable<void> FtpServer::run_ftp_server() {
    auto& live = context_->state->live_control_sessions;
    while (!stopped_) {
        // Each session gets a strand of its own: its commands, timers and data connections
        // never run at the same time, while sessions run side by side.
        auto [error, connection] = co_await listener_.async_accept(asio::make_strand(io_), as_result);
        if (stopped_) break;
        if (!error) platform::set_close_on_exec(connection.native_handle());
        if (error) {
            asio::steady_timer pause{strand_, context_->config.limits.accept_error_pause};
            co_await pause.async_wait(as_result);
            continue;
        }
        if (live.load() >= context_->config.limits.max_sessions) {
            std::error_code ignored;
            connection.close(ignored);  // no greeting, no reply: the camera retries later
            continue;
        }
        live.fetch_add(1);
        spawn_session(std::move(connection));
    }
}

void FtpServer::spawn_session(tcp::socket connection) {
    auto executor = connection.get_executor();
    asio::co_spawn(
        executor,
        [connection = std::move(connection), context = context_, blocking = blocking_]() mutable
            -> asio::awaitable<void> {
            // The outcome, a clean end or a failure text, is nobody's business: cameras reconnect.
            (void)co_await run_ftp_session(std::move(connection), context, blocking);
            context->state->live_control_sessions.fetch_sub(1);
        },
        asio::detached);
}

}  // namespace fl::tether
