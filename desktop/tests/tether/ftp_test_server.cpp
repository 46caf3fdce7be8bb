// Runs the camera FTP server with the configuration given on the command line, for tests and
// benchmarks that drive it from another process (for instance inside a network namespace).
// Prints "port N" once it listens, then one line "event NAME JSON" per event, and runs until
// standard input closes.
#include "tether/ftp_server.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two io threads run the server, so events can arrive at the same moment; the mutex keeps each
// line whole. Each line ends in std::endl, which flushes, because a reader at the other end of a
// pipe would otherwise wait until the stream's buffer filled.
class PrintingEvents final : public fl::platform::EventSink {
public:
    void emit_all(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        std::cout << "event " << event << ' ' << payload.dump() << std::endl;
    }
    // The target is dropped from the output. The lock is left to emit_all: std::mutex is not
    // recursive, so taking it here too would deadlock.
    void emit_to(std::string_view, std::string_view event, const nlohmann::json& payload) override {
        emit_all(event, payload);
    }

private:
    std::mutex mutex_;
};

// std::stoll throws on text that does not begin with a number, and main catches nothing, so such a
// value ends the program.
std::chrono::milliseconds millis(const std::string& text) { return std::chrono::milliseconds{std::stoll(text)}; }

}  // namespace

int main(int argc, char** argv) {
    fl::tether::FtpServerConfig config;
    std::string address = "0.0.0.0";
    std::vector<std::string> args(argv + 1, argv + argc);
    // Options are read as pairs, and the bound i + 1 < size keeps args[i + 1] in range.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--folder") config.folder = value;
        else if (key == "--user") config.user_name = value;
        else if (key == "--password") config.password = value;
        else if (key == "--address") address = value;
        else if (key == "--host-address") config.host_address = asio::ip::make_address_v4(value).to_bytes();
        else if (key == "--passive-ms") config.limits.passive_accept = millis(value);
        else if (key == "--data-idle-ms") config.limits.data_idle = millis(value);
        else if (key == "--idle-ms") config.limits.command_idle = millis(value);
        else if (key == "--login-ms") config.limits.login_deadline = millis(value);
        else if (key == "--failure-delay-ms") config.limits.login_failure_delay = millis(value);
        else {
            std::cerr << "unknown option " << key << '\n';
            return 2;
        }
    }
    // There is no option for the mode: giving --host-address selects direct Ethernet, and without
    // it the default mode of the configuration stays.
    if (config.host_address) config.mode = fl::tether::FtpMode::DirectEthernet;

    asio::io_context io;
    // Port 0 lets the system pick a free port, so the driving process learns the number from the
    // "port" line.
    auto listener = fl::tether::bind_ftp_listener(io, asio::ip::make_address(address), 0);
    if (!listener) {
        std::cerr << "could not listen: " << listener.error().message() << '\n';
        return 1;
    }
    PrintingEvents events;
    fl::tether::FtpServerContext context{config, std::make_shared<fl::tether::TetherState>(), &events};
    fl::platform::StopSender stop;
    auto server = fl::tether::FtpServer::start(io, std::move(*listener), std::move(context), stop.receiver());
    // Printed before the io threads start, so no event from a handler can come ahead of this line.
    std::cout << "port " << server->port() << std::endl;

    // Without the guard, run() would return as soon as no handler was pending, and the threads
    // would end early.
    auto guard = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    stop.request_stop();
    // Stopping the context makes run() return even though the guard still counts as work. The
    // joins must follow, because the threads use io and a std::thread destroyed while joinable
    // terminates the program.
    io.stop();
    for (auto& thread : threads) thread.join();
    return 0;
}
