/*
 * Runs two event loops on three threads, started by the first call that needs them, and a queue
 * that lets one operation run at a time. An operation ends with its call of done, not with its
 * return, and that call starts the next one on the same thread. The threads share ownership of the
 * loops and the queue, so the destructor has to end them explicitly.
 */
#include "tether/tether_runtime.hpp"

#include "tether/ftp_async.hpp"

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace fl::tether {

struct TetherRuntime::Threads {
    asio::io_context io;
    asio::io_context pool;
    asio::executor_work_guard<asio::io_context::executor_type> io_work = asio::make_work_guard(io);
    asio::executor_work_guard<asio::io_context::executor_type> pool_work = asio::make_work_guard(pool);
    std::vector<std::thread> workers;

    std::mutex queue_mutex;
    std::deque<std::function<void(Done)>> queue;
    bool busy = false;

    void run_next(std::shared_ptr<Threads> self) {
        std::function<void(Done)> next;
        {
            std::lock_guard lock(queue_mutex);
            if (queue.empty()) {
                busy = false;
                return;
            }
            next = std::move(queue.front());
            queue.pop_front();
        }
        // Called with the lock released, since an operation may call done before it returns, and
        // run_next would then lock the same mutex again.
        next([self] { self->run_next(self); });
    }
};

constexpr int kBlockingThreads = 2;

std::shared_ptr<TetherRuntime::Threads> TetherRuntime::threads() {
    std::call_once(started_, [this] {
        threads_ = std::make_shared<Threads>();
        // Each thread keeps the contexts alive, so a last release from one of them is safe.
        threads_->workers.emplace_back([keep = threads_] { keep->io.run(); });
        for (int i = 0; i < kBlockingThreads; ++i) threads_->workers.emplace_back([keep = threads_] { keep->pool.run(); });
    });
    return threads_;
}

TetherRuntime::~TetherRuntime() {
    if (!threads_) return;
    threads_->io_work.reset();
    threads_->pool_work.reset();
    threads_->io.stop();
    threads_->pool.stop();
    for (auto& worker : threads_->workers) {
        // The runtime can be released by a handler on one of its own threads, and a thread cannot
        // join itself.
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();
        else worker.join();
    }
    // File work of a dropped FTP session still posts its result to io: io must outlive it.
    async::wait_for_blocking_calls(threads_->io);
}

asio::io_context& TetherRuntime::io() { return threads()->io; }

void TetherRuntime::blocking(std::function<void()> work) { asio::post(threads()->pool, std::move(work)); }

void TetherRuntime::after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto shared = threads();
    auto timer = std::make_shared<asio::steady_timer>(shared->io, delay);
    // The handler holds the timer. Otherwise it would be destroyed on return, which cancels the
    // wait and runs work early, as the error code is ignored.
    timer->async_wait([timer, work = std::move(work)](const std::error_code&) { work(); });
}

void TetherRuntime::serialised(std::function<void(Done)> operation) {
    auto shared = threads();
    {
        std::lock_guard lock(shared->queue_mutex);
        shared->queue.push_back(std::move(operation));
        if (shared->busy) return;
        shared->busy = true;
    }
    shared->run_next(shared);
}

}  // namespace fl::tether
