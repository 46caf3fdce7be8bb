#pragma once
// The data connection a camera arranges before each transfer: passive (PASV, EPSV: we listen,
// the camera connects) or active (PORT: we connect back to the camera). A session holds at most
// one arrangement, and each serves one transfer.
#include "tether/ftp_async.hpp"
#include "tether/ftp_config.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <variant>

namespace fl::tether {

// The address announced for passive mode: the Mac address the camera reached, unless that is
// 0.0.0.0 or loopback; else the direct link's host address under the same rule. Fails with
// "Could not determine the FTP address to give the camera".
std::expected<Ipv4Bytes, std::string> passive_ipv4_address(const tcp::socket& control,
                                                           const std::optional<Ipv4Bytes>& host_address);

// The IPv4 form of an address (IPv4-mapped and IPv4-compatible IPv6 included), if it has one.
std::optional<asio::ip::address_v4> ipv4_of(const asio::ip::address& address);

class FtpDataSetup {
public:
    // Listens on address at a port the system picks, for one connection from camera within
    // limit. The previous arrangement is dropped only when this succeeds, closing its listener.
    // Gives the port, or "Could not open a data port: {error}".
    std::expected<std::uint16_t, std::string> open_passive_listener(const asio::any_io_executor& executor, Ipv4Bytes address,
                                                           asio::ip::address_v4 camera,
                                                           std::chrono::milliseconds limit);
    // Remembers where to connect back to; nothing is connected yet.
    void set_active(tcp::endpoint camera);
    // Forgets the arrangement, closing a passive listener.
    void drop();

    // Takes the arrangement out (leaving none, whatever happens next) and gives the connected
    // stream. A passive port hands over only a connection from the camera's own address;
    // any other connector is closed and the wait goes on. connect_limit bounds a PORT connect.
    // Fails with "Send PASV or PORT first", "Camera did not open a data connection" or
    // "Could not connect back to the camera: {error}".
    asio::awaitable<std::expected<tcp::socket, std::string>> open_data_connection(std::chrono::milliseconds connect_limit);

private:
    struct Active {
        tcp::endpoint camera;
    };
    struct Passive {
        std::shared_ptr<tcp::acceptor> listener;
        std::shared_ptr<asio::steady_timer> expiry;  // closes the listener when the wait is over
        asio::ip::address_v4 camera;
    };
    static asio::awaitable<std::expected<tcp::socket, std::string>> accept_passive_connection(Passive& passive);

    std::variant<std::monostate, Active, Passive> setup_;
};

}  // namespace fl::tether
