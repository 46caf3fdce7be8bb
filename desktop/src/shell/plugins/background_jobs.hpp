#pragma once
// Blocking work of a plug-in (a network send, a body read, a download) on threads of its own,
// so the main thread never waits. Each job gets a thread; finished threads are joined when the
// next job starts, and the destructor joins the rest, so no job outlives its plug-in. Jobs
// that may block for long must be stoppable by their owner (a CancelToken) before the
// destructor runs.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace fl::shell::plugins {

class BackgroundJobs {
public:
    BackgroundJobs() = default;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;
    ~BackgroundJobs() { join_all(); }

    void run(std::function<void()> job) {
        std::list<Entry> finished;
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), jobs_, it);
            it = next;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        jobs_.push_back(Entry{done, std::thread([job = std::move(job), done] {
                                  job();
                                  done->store(true);
                              })});
        for (auto& entry : finished) entry.thread.join();
    }

    void join_all() {
        std::list<Entry> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(jobs_);
        }
        for (auto& entry : all) entry.thread.join();
    }

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::mutex mutex_;
    std::list<Entry> jobs_;
};

}  // namespace fl::shell::plugins
