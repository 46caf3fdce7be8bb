// The task layer: timers on the injected clock, owners that are gone, and bounded groups, on
// the Asio pool and on the manual executor.
#include "test_waits.hpp"
#include "tasks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

namespace fl::finder_extension {
namespace {

using testing::eventually;
using namespace std::chrono_literals;

// Tests the task layer on two executors: the Asio pool, where threads really race and the tests
// wait with eventually() or a latch, and the manual one, where nothing queued runs until the test
// calls run_pending() or advance(). A fake clock lets hours pass at once. The group tests hold
// back each child's end callback to decide when a place becomes free, then compare the highest
// number running with the limit. Callbacks capture locals by reference, so each test waits for
// them before it returns.
TEST(AsioTasks, TimersFollowTheInjectedClockNotTheMachines) {
    platform::FakeClock clock;
    std::atomic<int> fired{0};
    {
        AsioTasks tasks{2, clock};
        tasks.after(3600s, [&] { fired += 1; });
        tasks.after(7200s, [&] { fired += 10; });
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(fired.load(), 0);
        clock.advance(3600s);
        EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
        // Not yet due when the pool goes: dropped, never run late.
    }
    EXPECT_EQ(fired.load(), 1);
}

TEST(AsioTasks, MachineClockTimersRunInDueOrder) {
    AsioTasks tasks{1};
    std::mutex mutex;
    std::vector<int> order;
    // Added out of order on a single thread, so the result depends on due times and not on
    // insertion or on threads overtaking each other.
    for (const int ms : {40, 10, 25}) {
        tasks.after(std::chrono::milliseconds{ms}, [&, ms] {
            // The callbacks run on the pool's thread while the test thread polls the same vector,
            // so both sides take the lock.
            const std::lock_guard hold{mutex};
            order.push_back(ms);
        });
    }
    EXPECT_TRUE(eventually([&] {
        const std::lock_guard hold{mutex};
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<int>{10, 25, 40}));
}

TEST(AsioTasks, OwnedWorkSkipsAnOwnerThatIsGone) {
    platform::FakeClock clock;
    ManualTasks tasks{clock};
    auto owner = std::make_shared<int>(7);
    int seen = 0;
    spawn_owned(tasks, owner, [&](int& value) { seen += value; });
    after_owned(tasks, 1s, owner, [&](int& value) { seen += value * 10; });
    tasks.run_pending();
    // Only the spawned call has run, adding 7. The timed one would add 70 and make 77.
    EXPECT_EQ(seen, 7);
    // This was the last owner, so neither the pending timer nor the executor may be keeping the
    // value alive.
    owner.reset();
    tasks.advance(1s);
    EXPECT_EQ(seen, 7);
}

// Children end later, when the test says so: the group never has more than its limit running.
TEST(TaskGroup, RunsAtMostItsLimitAndEndsOnceAfterTheLast) {
    struct Case {
        std::size_t limit;
        int children;
        std::size_t most;
    };
    // Each case gives limit, children and expected peak. Five children under a limit of 8 peak at
    // 5, and a limit of 0 counts as 1, since otherwise no child could ever start.
    for (const auto& c : {Case{4, 10, 4}, Case{1, 3, 1}, Case{8, 5, 5}, Case{0, 2, 1}}) {
        platform::FakeClock clock;
        ManualTasks tasks{clock};
        auto group = TaskGroup::make(tasks, c.limit);
        std::vector<std::function<void()>> enders;
        std::vector<int> started;
        for (int i = 0; i < c.children; ++i) {
            group->add([&, i](std::function<void()> ended) {
                started.push_back(i);
                enders.push_back(ended);
                enders.push_back(ended);  // a second call must not count twice
            });
        }
        int done = 0;
        group->close([&] { ++done; });
        tasks.run_pending();
        while (!enders.empty()) {
            // Ending a child can start another, which appends to enders, so the loop walks a batch
            // moved out of it. With limit 4 and 10 children the batches come from 4, 4 and 2
            // children.
            auto batch = std::move(enders);
            enders.clear();
            for (auto& end : batch) end();
            tasks.run_pending();
        }
        EXPECT_EQ(group->most_at_once(), c.most) << c.limit;
        EXPECT_EQ(started.size(), static_cast<std::size_t>(c.children));
        EXPECT_TRUE(std::ranges::is_sorted(started));
        EXPECT_EQ(done, 1) << c.limit;
    }
}

TEST(TaskGroup, AnEmptyGroupEndsAtClose) {
    platform::FakeClock clock;
    ManualTasks tasks{clock};
    int done = 0;
    TaskGroup::make(tasks, 4)->close([&] { ++done; });
    // No run_pending() is needed: with no child to wait for, close() calls back before it returns.
    EXPECT_EQ(done, 1);
}

TEST(TaskGroup, ChildrenOnThePoolEndFromManyThreads) {
    AsioTasks tasks{8};
    auto group = TaskGroup::make(tasks, 3);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 60; ++i) {
        group->add([&](std::function<void()> ended) {
            const int now = ++running;
            int seen = most.load();
            // Raises most to now unless another thread has stored a higher value. A failed
            // exchange reloads seen, so the comparison is repeated with the current value.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(200us);
            // Must come before ended(), which may let the next child start at once; the other
            // order could count 4 running under a limit of 3.
            --running;
            ended();
        });
    }
    std::latch finished{1};
    group->close([&] { finished.count_down(); });
    finished.wait();
    // This count can miss a moment of overlap and is only an upper bound, whereas the group's own
    // count has to reach exactly 3.
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(group->most_at_once(), 3U);
}

}  // namespace
}  // namespace fl::finder_extension
