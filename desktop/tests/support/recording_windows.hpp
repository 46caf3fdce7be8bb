/*
 * Turns each hand-off into a line of text, such as "share " and the path, and keeps the full watch
 * tasks besides. After fail(true) every hand-off throws and leaves nothing recorded, until
 * fail(false).
 */
#pragma once
// A window hand-off that keeps what it was handed, for tests; it can be told to fail.
#include "finder/window_tasks.hpp"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fl::testing {

class RecordingWindows final : public finder::FinderWindowTasks {
public:
    void show_share_window(std::string path) override { record("share " + path); }
    void open_watch_setup(finder::WatchSetupTask task) override {
        // This comes before the lock because record takes the same mutex, which one thread cannot
        // lock twice. When it throws, the task is not stored either.
        record("watch " + task.path);
        std::lock_guard lock(mutex_);
        watch_tasks_.push_back(std::move(task));
    }
    void bring_main_window_forward() override { record("main"); }

    void fail(bool failing) {
        std::lock_guard lock(mutex_);
        failing_ = failing;
    }
    std::vector<std::string> tasks() const {
        std::lock_guard lock(mutex_);
        return tasks_;
    }
    std::vector<finder::WatchSetupTask> watch_tasks() const {
        std::lock_guard lock(mutex_);
        return watch_tasks_;
    }

private:
    void record(std::string task) {
        std::lock_guard lock(mutex_);
        if (failing_) throw std::runtime_error("the UI thread is gone");
        tasks_.push_back(std::move(task));
    }

    mutable std::mutex mutex_;
    bool failing_ = false;
    std::vector<std::string> tasks_;
    std::vector<finder::WatchSetupTask> watch_tasks_;
};

}  // namespace fl::testing
