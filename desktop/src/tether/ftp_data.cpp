/*
 * Prepares and opens the data connection for a transfer, in either direction of connecting. For
 * passive mode, passive_ipv4_address picks the address to announce and open_passive_listener
 * listens on a port there; for active mode, set_active stores the camera's endpoint. Both put
 * their result in setup_, replacing what was there, and open_data_connection takes it out again,
 * so one set-up serves one attempt. A passive listener has an expiry timer that closes it, which
 * also ends a waiting accept.
 */
#include "tether/ftp_data.hpp"

#include "platform/detached_spawn.hpp"

#include <fmt/format.h>

namespace fl::tether {
namespace {

bool usable_for_passive(const asio::ip::address_v4& address) {
    const auto bytes = address.to_bytes();
    return !address.is_unspecified() && bytes[0] != 127;
}

}  // namespace

std::optional<asio::ip::address_v4> ipv4_of(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4();
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
    const auto bytes = v6.to_bytes();
    // IPv4-compatible: twelve zero bytes, then the IPv4 address (but not :: or ::1).
    for (std::size_t i = 0; i < 12; ++i) {
        if (bytes[i] != 0) return std::nullopt;
    }
    if (v6.is_unspecified() || v6.is_loopback()) return std::nullopt;
    return asio::ip::address_v4{{bytes[12], bytes[13], bytes[14], bytes[15]}};
}

std::expected<Ipv4Bytes, std::string> passive_ipv4_address(const tcp::socket& control,
                                                           const std::optional<Ipv4Bytes>& host_address) {
    std::error_code error;
    const tcp::endpoint local = control.local_endpoint(error);
    if (!error) {
        // The local end of the control connection is an address the camera has just reached, so it
        // comes before the configured one, which serves when the local end is loopback or has no
        // IPv4 form.
        if (auto v4 = ipv4_of(local.address()); v4 && usable_for_passive(*v4)) return v4->to_bytes();
        if (host_address && usable_for_passive(asio::ip::address_v4{*host_address})) return *host_address;
    }
    return std::unexpected(std::string{"Could not determine the FTP address to give the camera"});
}

std::expected<std::uint16_t, std::string> FtpDataSetup::open_passive_listener(const asio::any_io_executor& executor,
                                                                     Ipv4Bytes address, asio::ip::address_v4 camera,
                                                                     std::chrono::milliseconds limit) {
    auto listener = std::make_shared<tcp::acceptor>(executor);
    std::error_code error;
    // Port 0 lets the system pick a free port; local_endpoint reads the number after the bind, and
    // it is returned for the reply to the camera.
    const tcp::endpoint endpoint{asio::ip::address_v4{address}, 0};
    listener->open(endpoint.protocol(), error);
    if (!error) platform::set_close_on_exec(listener->native_handle());
    if (!error) listener->bind(endpoint, error);
    if (!error) listener->listen(asio::socket_base::max_listen_connections, error);
    if (error) return std::unexpected(fmt::format("Could not open a data port: {}", error.message()));
    const tcp::endpoint bound = listener->local_endpoint(error);
    if (error) return std::unexpected(error.message());

    // The limit runs from the opening of the port, not from the start of the accept. The handler
    // holds only a weak pointer, so a pending timer does not keep a dropped listener open.
    auto expiry = std::make_shared<asio::steady_timer>(executor, limit);
    expiry->async_wait([weak = std::weak_ptr<tcp::acceptor>{listener}](std::error_code waited) {
        if (waited) return;
        if (auto still_open = weak.lock()) {
            std::error_code ignored;
            still_open->close(ignored);
        }
    });
    setup_ = Passive{std::move(listener), std::move(expiry), camera};
    return bound.port();
}

asio::awaitable<std::expected<tcp::socket, std::string>> FtpDataSetup::accept_passive_connection(Passive& passive) {
    while (true) {
        auto [error, socket] = co_await passive.listener->async_accept(as_result);
        if (error) break;  // the expiry closed the listener, or accepting failed
        platform::set_close_on_exec(socket.native_handle());
        std::error_code peer_error;
        const tcp::endpoint peer = socket.remote_endpoint(peer_error);
        // A peer without an IPv4 form gives nullopt, which never equals the camera's address. A
        // refused socket closes when it goes out of scope at the end of the pass.
        if (!peer_error && ipv4_of(peer.address()) == passive.camera) co_return std::move(socket);
        // Someone other than the camera: a photo from them must not land in the folder, and the
        // camera may still come, so the wait goes on.
    }
    co_return std::unexpected(std::string{"Camera did not open a data connection"});
}

void FtpDataSetup::set_active(tcp::endpoint camera) { setup_ = Active{camera}; }

void FtpDataSetup::drop() { setup_ = std::monostate{}; }

asio::awaitable<std::expected<tcp::socket, std::string>> FtpDataSetup::open_data_connection(
    std::chrono::milliseconds connect_limit) {
    // Taken out before the first wait: the local copy keeps the listener and its timer alive
    // during the accept, and a second call finds nothing set up and gets the error at the end.
    auto setup = std::exchange(setup_, std::monostate{});
    const auto executor = co_await asio::this_coro::executor;
    if (auto* active = std::get_if<Active>(&setup)) {
        tcp::socket socket{executor};
        // connect_limit covers only this active connect; a passive accept is bounded by the expiry
        // timer. Running out of time gives nullopt, reported below as timed_out.
        auto connected = co_await within(connect_limit, socket.async_connect(active->camera, as_result));
        const std::error_code error = connected ? std::get<0>(*connected) : asio::error::timed_out;
        if (error) co_return std::unexpected(fmt::format("Could not connect back to the camera: {}", error.message()));
        platform::set_close_on_exec(socket.native_handle());
        co_return std::move(socket);
    }
    if (auto* passive = std::get_if<Passive>(&setup)) co_return co_await accept_passive_connection(*passive);
    co_return std::unexpected(std::string{"Send PASV or PORT first"});
}

}  // namespace fl::tether
