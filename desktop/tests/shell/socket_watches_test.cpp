// The fake shell's socket watches: each runs once, for bytes to read or for its time, on the
// thread that drains the shell, and work posted from elsewhere ends a wait at once.
#include "shell/fake/socket_watches.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace fl::shell::fake {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void put() const { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
};

TEST(SocketWatches, EachRunsOnceForBytesOrForItsTime) {
    SocketWatches watches;
    Pipe ready;
    Pipe quiet;
    std::vector<std::pair<const char*, bool>> calls;
    watches.add(ready.fds[0], 5s, [&](bool readable) { calls.emplace_back("ready", readable); });
    watches.add(quiet.fds[0], 50ms, [&](bool readable) { calls.emplace_back("quiet", readable); });
    ready.put();
    const auto started = Clock::now();
    EXPECT_TRUE(watches.run_due(5s));
    EXPECT_LT(Clock::now() - started, 2s);  // not the ready watch's limit
    EXPECT_TRUE(watches.run_due(5s));
    EXPECT_GE(Clock::now() - started, 50ms);
    // The bytes are still there, but both watches have run.
    EXPECT_FALSE(watches.run_due(0ms));
    EXPECT_TRUE(watches.empty());
    const std::vector<std::pair<const char*, bool>> expected{{"ready", true}, {"quiet", false}};
    EXPECT_EQ(calls, expected);
}

TEST(SocketWatches, AWakeFromAnotherThreadEndsTheWait) {
    SocketWatches watches;
    for (const bool watching : {false, true}) {
        SCOPED_TRACE(watching ? "with a watch" : "without a watch");
        Pipe quiet;
        if (watching) watches.add(quiet.fds[0], 10s, [](bool) {});
        const auto wake = watches.waker();
        std::thread other([wake] {
            std::this_thread::sleep_for(20ms);
            wake();
        });
        const auto started = Clock::now();
        EXPECT_FALSE(watches.run_due(10s));
        EXPECT_LT(Clock::now() - started, 5s);
        other.join();
        // A watch that was not due stays.
        EXPECT_EQ(watches.empty(), !watching);
        if (watching) {
            quiet.put();
            EXPECT_TRUE(watches.run_due(0ms));
        }
    }
}

}  // namespace
}  // namespace fl::shell::fake
