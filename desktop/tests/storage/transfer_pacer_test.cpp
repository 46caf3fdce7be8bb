#include "storage/transfer_pacer.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fl::storage {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t MiB = 1 << 20;

class Pacer : public ::testing::Test {
protected:
    // Holds every slot, so the window counts as fully used.
    std::vector<TransferSlot> fill() {
        std::vector<TransferSlot> slots;
        while (auto slot = pacer->try_acquire_transfer_slot()) slots.push_back(std::move(*slot));
        return slots;
    }
    platform::FakeClock clock;
    std::shared_ptr<TransferPacer> pacer = TransferPacer::create(clock);
};

TEST_F(Pacer, SlowDownsStepByTwoAndStopAtTwo) {
    EXPECT_EQ(pacer->transfer_slots(), 16u);
    for (int i = 0; i < 3; ++i) pacer->slow_down_transfers();
    EXPECT_EQ(pacer->transfer_slots(), 10u);
    for (int i = 0; i < 8; ++i) pacer->slow_down_transfers();
    EXPECT_EQ(pacer->transfer_slots(), 2u);
}

TEST_F(Pacer, FirstJudgedWindowUsesPerSlotThresholds) {
    struct Case {
        std::uint64_t bytes;
        std::chrono::milliseconds elapsed;
        std::size_t slots_after;
    };
    for (const auto& c : {Case{400'000'000, 1600ms, 18}, Case{20 * MiB, 1000ms, 14}}) {
        pacer = TransferPacer::create(clock);
        auto slots = fill();
        clock.advance(c.elapsed);
        slots.clear();  // every transfer ends: the short window may close
        pacer->count_transferred_bytes(c.bytes);
        EXPECT_EQ(pacer->transfer_slots(), c.slots_after) << c.bytes;
    }
}

TEST_F(Pacer, LaterWindowsCompareWithTheLastRate) {
    // First window: 100 Mbit/s (50 MB over 4 s) with 16 slots: 6.25 per slot lowers to 14.
    struct Case {
        double rate;
        std::size_t slots_after;
    };
    for (const auto& c : {Case{109, 14}, Case{111, 16}, Case{89, 12}}) {
        pacer = TransferPacer::create(clock);
        {
            auto slots = fill();
            clock.advance(4s);
            pacer->count_transferred_bytes(50'000'000);
        }
        ASSERT_EQ(pacer->transfer_slots(), 14u);
        auto slots = fill();
        clock.advance(4s);
        pacer->count_transferred_bytes(static_cast<std::uint64_t>(c.rate * 4e6 / 8.0));
        EXPECT_EQ(pacer->transfer_slots(), c.slots_after) << c.rate;
    }
}

TEST_F(Pacer, WindowNeedsFourMiB) {
    auto slots = fill();
    pacer->count_transferred_bytes(3 * MiB);
    clock.advance(5s);
    pacer->count_transferred_bytes(1);
    EXPECT_EQ(pacer->transfer_slots(), 16u);  // not closed yet
    pacer->count_transferred_bytes(MiB);      // now 4 MiB + 1: closes; 6.7 Mbit/s over 16 slots lowers
    EXPECT_EQ(pacer->transfer_slots(), 14u);
}

TEST_F(Pacer, UnderusedWindowIsClosedButNotJudged) {
    {
        auto one = pacer->try_acquire_transfer_slot();
        clock.advance(1500ms);
        pacer->count_transferred_bytes(5 * MiB);
    }  // the release empties the pool after 1.5 s: the window closes unjudged
    EXPECT_EQ(pacer->transfer_slots(), 16u);
    // No window is open: a full window later is judged as the first one.
    auto slots = fill();
    clock.advance(1s);
    slots.clear();
    pacer->count_transferred_bytes(400'000'000);
    EXPECT_EQ(pacer->transfer_slots(), 18u);
}

TEST_F(Pacer, WaitersGetFreedSlotsAndCancelledWaitsHoldNothing) {
    asio::io_context io;
    auto slots = fill();
    int acquired = 0;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto slot = co_await pacer->acquire_transfer_slot();
        ++acquired;
    }, asio::detached);
    asio::cancellation_signal cancel;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto slot = co_await pacer->acquire_transfer_slot();
        ++acquired;
    }, asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    io.run_for(20ms);
    io.restart();
    EXPECT_EQ(acquired, 0);
    cancel.emit(asio::cancellation_type::all);
    io.run_for(20ms);
    io.restart();
    slots.pop_back();  // one slot frees: exactly the first waiter gets it
    io.run_for(50ms);
    EXPECT_EQ(acquired, 1);
    EXPECT_EQ(pacer->in_flight(), 15u);
}

// Waiters on a multi-threaded io context, slots freed from another thread: every wake-up
// must reach its waiter, even one sent before the waiter has started to wait.
TEST_F(Pacer, NoWakeUpIsLostAcrossThreads) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    auto held = fill();
    constexpr int kWaiters = 200;
    std::atomic<int> done{0};
    for (int i = 0; i < kWaiters; ++i) {
        asio::co_spawn(io, [&]() -> asio::awaitable<void> {
            auto slot = co_await pacer->acquire_transfer_slot();
            done.fetch_add(1);
        }, asio::detached);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
    held.clear();
    for (int i = 0; i < 500 && done.load() < kWaiters; ++i) std::this_thread::sleep_for(10ms);
    work.reset();
    io.stop();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(done.load(), kWaiters);
    EXPECT_EQ(pacer->in_flight(), 0u);
}

}  // namespace
}  // namespace fl::storage
