#pragma once
// The folder of JPEG copies handed to AirDrop: each copy gets a fresh name, copies older than
// an hour are purged before a new one is written, and each copy is removed 900 seconds after it
// was staged by one shared queue of timed removals.
#include "files/file_commands.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace fl::files {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Removes files once their time has come. The worker thread sleeps until the earliest one;
// remove_due lets tests drive it with their own clock.
class RemovalQueue {
public:
    explicit RemovalQueue(WallClock now = std::chrono::system_clock::now, bool start_worker = true);
    ~RemovalQueue();
    RemovalQueue(const RemovalQueue&) = delete;
    RemovalQueue& operator=(const RemovalQueue&) = delete;

    void remove_after(std::filesystem::path path, std::chrono::seconds delay);
    // Removes every file whose time is at or before now; answers how many are still waiting.
    std::size_t remove_due();

private:
    struct Pending {
        std::chrono::system_clock::time_point due;
        std::filesystem::path path;
    };
    void work();

    WallClock now_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Pending> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

class AirDropStaging {
public:
    AirDropStaging(std::filesystem::path folder, RemovalQueue& removals, WallClock now = std::chrono::system_clock::now)
        : folder_(std::move(folder)), removals_(removals), now_(std::move(now)) {}

    // ferrylane-airdrop in the user's temporary folder, with the process-wide removal queue.
    static AirDropStaging& shared();

    const std::filesystem::path& folder() const { return folder_; }
    // Creates the folder, purges old copies and writes the bytes to a new
    // "preview-{nanos}-{pid}.jpg"; its removal is queued.
    Answer<std::filesystem::path> stage(std::string_view jpeg);
    // Removes the entries (not following links) last changed more than an hour ago.
    void purge();

private:
    std::filesystem::path folder_;
    RemovalQueue& removals_;
    WallClock now_;
};

}  // namespace fl::files
