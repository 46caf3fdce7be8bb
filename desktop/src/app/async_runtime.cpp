/*
 * Each pool is an asio io_context whose run() is called by a fixed set of threads. Spawning a
 * function posts it to one of the two contexts, and a delayed one waits on a timer in the io
 * context.
 */
#include "app/async_runtime.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#pragma GCC diagnostic pop

#include <thread>
#include <vector>

namespace fl::app {

namespace {

struct Pool {
    asio::io_context context;
    // Without this guard run() would return as soon as the context had no work, ending the threads
    // early.
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::vector<std::thread> threads;

    explicit Pool(std::size_t count) {
        for (std::size_t i = 0; i < (count == 0 ? 1 : count); ++i) threads.emplace_back([this] { context.run(); });
    }
    ~Pool() {
        guard.reset();
        // stop() makes run() return without draining the queue, so the joins wait only for
        // functions already running.
        context.stop();
        for (auto& thread : threads) thread.join();
    }
};

}  // namespace

struct AsyncRuntime::Pools {
    Pool io;
    Pool blocking;
    Pools(std::size_t io_threads, std::size_t blocking_threads) : io(io_threads), blocking(blocking_threads) {}
};

AsyncRuntime::AsyncRuntime(std::size_t io_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(io_threads, blocking_threads)) {}

AsyncRuntime::~AsyncRuntime() = default;

void AsyncRuntime::spawn(std::function<void()> fn) { asio::post(pools_->io.context, std::move(fn)); }

void AsyncRuntime::spawn_blocking(std::function<void()> fn) { asio::post(pools_->blocking.context, std::move(fn)); }

void AsyncRuntime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<asio::steady_timer>(pools_->io.context, delay);
    // The handler holds the timer, because destroying a steady_timer cancels its wait and fn would
    // then not run.
    timer->async_wait([timer, fn = std::move(fn)](const std::error_code& error) {
        if (!error) fn();
    });
}

}  // namespace fl::app
