#pragma once
// The asynchronous runtime: one io context on a small pool of threads for the asynchronous
// commands and their timers, and a separate blocking pool for work that waits on the network or
// a child process, so that no io thread is ever held up. Both pools stop, and their threads are
// joined, when the runtime is destroyed; work still queued then is dropped.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace fl::app {

// The app's own sizes. The viewer keeps up to four previews decoding at once, so the blocking
// pool has room beyond them: a metadata read or a listing must not queue behind the previews.
inline constexpr std::size_t kAppIoThreads = 2;
inline constexpr std::size_t kAppBlockingThreads = 8;

class AsyncRuntime {
public:
    AsyncRuntime(std::size_t io_threads, std::size_t blocking_threads);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    // Runs fn as a task on the io pool.
    void spawn(std::function<void()> fn);
    // Runs fn on the blocking pool.
    void spawn_blocking(std::function<void()> fn);
    // Runs fn on the io pool once the delay has passed.
    void after(std::chrono::milliseconds delay, std::function<void()> fn);

private:
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

}  // namespace fl::app
