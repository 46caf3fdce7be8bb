#pragma once
// The tether controller's own threads: one io thread for the camera FTP server and the stop's
// timer, and a small blocking pool for the start's file checks, outside programs and address
// wait. They live with the TetherState that holds them, so FTP control sessions can go on after
// a stop, and start only when first used. Starts and stops run one at a time through
// `serialised`, which holds no thread while an operation waits.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace asio {
class io_context;
}

namespace fl::tether {

class TetherRuntime {
public:
    TetherRuntime() = default;
    ~TetherRuntime();
    TetherRuntime(const TetherRuntime&) = delete;
    TetherRuntime& operator=(const TetherRuntime&) = delete;

    asio::io_context& io();
    void blocking(std::function<void()> work);
    void after(std::chrono::milliseconds delay, std::function<void()> work);

    // Runs operation once every operation queued before it has called its `done`; operation
    // must call done exactly once, from any thread.
    using Done = std::function<void()>;
    void serialised(std::function<void(Done done)> operation);

private:
    struct Threads;
    std::shared_ptr<Threads> threads();

    std::once_flag started_;
    std::shared_ptr<Threads> threads_;
};

}  // namespace fl::tether
