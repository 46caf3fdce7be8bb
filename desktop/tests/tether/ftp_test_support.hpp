/*
 * Gives each test a complete FTP exchange inside one process. The harness binds a free loopback
 * port, runs the server on two io threads over a scratch folder, and keeps the events, state and
 * clock that a test inspects. RawClient speaks the control connection, while DataListener supplies
 * the address for a PORT command and accepts the connection the server then opens. Both clients
 * block the test thread, so the server has to run on threads of its own. Events may arrive after
 * the reply that a test has already read, which is what eventually() is for.
 */
#pragma once
// A camera FTP server on 127.0.0.1 for one test, with short limits, and a blocking raw-socket
// client that sends exactly the bytes a test wants.
#include "support/recording_events.hpp"
#include "support/temp_folder.hpp"
#include "tether/ftp_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fl::testing {

using namespace std::chrono_literals;

// The one-second data idle limit is below RawClient's default receive timeout of 3 s. A test of a
// stalled transfer therefore reads the server's failure reply before its own client gives up.
inline tether::FtpLimits short_ftp_limits() {
    tether::FtpLimits limits;
    limits.accept_error_pause = 20ms;
    limits.command_idle = 3s;
    limits.login_deadline = 3s;
    limits.passive_accept = 2s;
    limits.data_idle = 1s;
    limits.login_failure_delay = 50ms;
    return limits;
}

class FtpServerHarness {
public:
    // The folder must exist before the configuration names it, and the threads start last, so that
    // no handler runs while server_ is still unset.
    explicit FtpServerHarness(tether::FtpLimits limits = short_ftp_limits(),
                              tether::FtpMode mode = tether::FtpMode::SameNetwork) {
        folder_ = scratch_.path() / "photos";
        std::filesystem::create_directories(folder_);
        tether::FtpServerConfig config{folder_, "cam", "secret", mode, std::nullopt, limits};
        auto listener = tether::bind_ftp_listener(io_, asio::ip::make_address("127.0.0.1"), 0);
        EXPECT_TRUE(listener.has_value());
        // The server gets plain pointers to events_ and clock_, so both have to outlive every
        // session.
        server_ = tether::FtpServer::start(io_, std::move(*listener), {config, state_, &events_, &clock_},
                                           stop_.receiver());
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    // The threads are joined in the body because they use members that are destroyed right after
    // it. Dropping the guard alone would leave run() waiting for open sessions; io_.stop() makes
    // it return regardless.
    ~FtpServerHarness() {
        stop();
        guard_.reset();
        io_.stop();
        for (auto& thread : threads_) thread.join();
    }
    FtpServerHarness(const FtpServerHarness&) = delete;
    FtpServerHarness& operator=(const FtpServerHarness&) = delete;

    std::uint16_t port() const { return server_->port(); }
    const std::filesystem::path& folder() const { return folder_; }
    tether::TetherState& state() { return *state_; }
    RecordingEvents& events() { return events_; }
    platform::FakeClock& clock() { return clock_; }
    void stop() { stop_.request_stop(); }
    // The server's stop signal, for a test that stops it the way the application does.
    platform::StopSender take_stop_signal() { return std::move(stop_); }

    std::vector<RecordedEvent> events_named(std::string_view name) const {
        std::vector<RecordedEvent> matching;
        for (auto& event : events_.events()) {
            if (event.name == name) matching.push_back(event);
        }
        return matching;
    }

private:
    TempFolder scratch_{"fl-ftp-"};
    // Declared before the io context, so that sessions it still holds when it goes can report
    // their end to them.
    std::shared_ptr<tether::TetherState> state_ = std::make_shared<tether::TetherState>();
    RecordingEvents events_;
    platform::FakeClock clock_;
    asio::io_context io_;
    // Initialised from io_, so it must stay declared after it. It keeps both threads inside run()
    // while the server is idle.
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    std::filesystem::path folder_;
    platform::StopSender stop_;
    std::shared_ptr<tether::FtpServer> server_;
    std::vector<std::thread> threads_;
};

// Waits up to limit for condition, polling.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts. With a limit of zero this is the only check.
    return condition();
}

class RawClient {
public:
    explicit RawClient(std::uint16_t port, std::chrono::milliseconds timeout = 3s) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // timeval wants whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500 *
        // 1000 = 500000 us.
        timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Closes only the sending half: the server sees the end of the stream, while its replies can
    // still be read.
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error return instead of a SIGPIPE that would kill the
            // test process.
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    // One reply line with its "\r\n"; empty at the end of the stream or on a timeout.
    std::string line() {
        while (true) {
            // One recv can bring several replies, such as a 150 and a 226 together. The buffer is
            // searched first and whatever follows the first line is kept for the next call.
            if (auto end = buffer_.find("\r\n"); end != std::string::npos) {
                std::string out = buffer_.substr(0, end + 2);
                buffer_.erase(0, end + 2);
                return out;
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) {
                // Zero is an orderly close, and a reset counts as closed too. A timeout returns -1
                // with another errno, so closed_ stays false and closed_by_server() can tell the
                // two apart.
                closed_ = got == 0 || errno == ECONNRESET;
                return {};
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Sends a command line and answers the reply line without its "\r\n".
    std::string command(std::string_view text) {
        send(std::string{text} + "\r\n");
        std::string reply = line();
        // The size check matters for an empty reply, where size() - 2 would wrap to a huge length.
        if (reply.size() >= 2) reply.resize(reply.size() - 2);
        return reply;
    }
    // True when the server closed the connection (rather than timing out).
    bool closed_by_server() {
        // A reply that is still unread makes the answer false, so a test has to read the expected
        // replies first.
        std::string rest = line();
        return rest.empty() && closed_;
    }
    std::string greet_and_login() {
        // The greeting must be read before the first command, or each later reply would be matched
        // with the wrong command.
        line();
        command("USER cam");
        return command("PASS secret");
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

// A listener on 127.0.0.1 that stands in for the camera's side of a PORT data connection.
class DataListener {
public:
    DataListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        // The address was bound with port 0, so only getsockname knows the port the system chose.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~DataListener() { ::close(fd_); }
    DataListener(const DataListener&) = delete;
    DataListener& operator=(const DataListener&) = delete;

    // PORT carries the port as two decimal bytes, high byte first: 50000 is sent as 195,80, since
    // 195 * 256 + 80 = 50000.
    std::string port_command() const { return "PORT 127,0,0,1," + std::to_string(port_ / 256) + "," + std::to_string(port_ % 256); }
    // Accepts the server's connection; the caller owns the descriptor.
    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A missing file reads as an empty string, so a test that must tell missing from empty checks
// exists() as well.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace fl::testing
