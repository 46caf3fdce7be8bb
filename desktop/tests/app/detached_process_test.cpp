// Programs the app starts (links, sounds, the relaunch, the shell's restart) must not keep the
// app's listening sockets or connections: after the app lets go, the ports are free again.
#include "app/detached_process.hpp"
#include "bridge/bridge_threads.hpp"
#include "tether/ftp_server.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fl::app::testing {
namespace {

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// The spawn returns once the child has exec'd, but the new program's loader then opens its
// libraries for a moment: the child's descriptors are only its own once it sleeps.
bool wait_until_asleep(pid_t pid) {
    for (int tries = 0; tries < 3000; ++tries) {
        std::ifstream wchan(fmt::format("/proc/{}/wchan", pid));
        std::string where;
        if (std::getline(wchan, where) && where.find("nanosleep") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DetachedChildren, HoldNoneOfTheAppsSockets) {
    for (const auto streams : {Streams::DevNull, Streams::Inherited}) {
        asio::io_context io;
        auto bridge = bridge::bind_bridge_listener(io);
        ASSERT_TRUE(bridge) << bridge.error();
        auto ftp = tether::bind_ftp_listener(io, asio::ip::make_address("127.0.0.1"), 0);
        ASSERT_TRUE(ftp) << ftp.error().message();
        EXPECT_TRUE(close_on_exec(bridge->native_handle()));
        EXPECT_TRUE(close_on_exec(ftp->native_handle()));
        const auto bridge_port = bridge->local_endpoint().port();
        const auto ftp_port = ftp->local_endpoint().port();
        // An open connection too, accepted the way a library does it, without close-on-exec.
        asio::ip::tcp::socket camera(io);
        camera.connect({asio::ip::make_address("127.0.0.1"), ftp_port});
        asio::ip::tcp::socket session = ftp->accept();

        auto child = spawn_detached({"sleep", "30"}, streams);
        ASSERT_TRUE(child) << child.error();
        ASSERT_TRUE(wait_until_asleep(*child)) << "the child never reached its sleep";
        // Asleep in its own program, the child holds only the standard streams.
        std::vector<std::string> held;
        for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", *child)))
            if (std::stoi(entry.path().filename().string()) > 2) held.push_back(entry.path().filename().string());
        EXPECT_TRUE(held.empty()) << fmt::format("{}", fmt::join(held, " "));
        bridge->close();
        ftp->close();
        session.close();
        camera.close();

        for (const auto port : {bridge_port, ftp_port}) {
            auto again = tether::bind_ftp_listener(io, asio::ip::make_address("127.0.0.1"), port);
            EXPECT_TRUE(again) << "port " << port << " still held: " << (again ? "" : again.error().message());
        }
        ::kill(*child, SIGKILL);
        int status = 0;
        ::waitpid(*child, &status, 0);
    }
}

}  // namespace
}  // namespace fl::app::testing
