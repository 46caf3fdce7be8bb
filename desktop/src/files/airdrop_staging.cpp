/*
 * Writes JPEG copies into a staging folder and deletes them later. Staging creates the folder,
 * purges old entries, writes under an unused name and queues the removal, which a worker thread
 * carries out when due. The queue lives in memory only, so the purge by age also clears copies
 * whose timed removal never ran.
 */
#include "files/airdrop_staging.hpp"

#include "files/file_basics.hpp"
#include "files/file_platform.hpp"
#include "files/photo_temp.hpp"
#include "platform/errors.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fl::files {

namespace {
constexpr auto kCopyLifetime = std::chrono::seconds{900};
constexpr auto kPurgeAge = std::chrono::seconds{3600};
constexpr int kNameAttempts = 100;
}  // namespace

RemovalQueue::RemovalQueue(WallClock now, bool start_worker) : now_(std::move(now)) {
    // Starting the thread here relies on worker_ being the last member declared: the mutex,
    // condition and list it uses already exist.
    if (start_worker) worker_ = std::thread([this] { work(); });
}

// Files still pending are not deleted here; a later purge takes them once they are old enough.
RemovalQueue::~RemovalQueue() {
    {
        std::lock_guard lock{mutex_};
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void RemovalQueue::remove_after(std::filesystem::path path, std::chrono::seconds delay) {
    {
        std::lock_guard lock{mutex_};
        pending_.push_back({now_() + delay, std::move(path)});
    }
    changed_.notify_all();
}

std::size_t RemovalQueue::remove_due() {
    std::vector<std::filesystem::path> due;
    std::size_t waiting = 0;
    {
        std::lock_guard lock{mutex_};
        const auto now = now_();
        auto first_later = std::partition(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due <= now; });
        for (auto it = pending_.begin(); it != first_later; ++it) due.push_back(std::move(it->path));
        pending_.erase(pending_.begin(), first_later);
        waiting = pending_.size();
    }
    // Unlinking happens after the lock is released, so slow disk work does not hold up
    // remove_after. A file already gone is ignored.
    for (const auto& path : due) ::unlink(path.c_str());
    return waiting;
}

void RemovalQueue::work() {
    std::unique_lock lock{mutex_};
    while (!stopping_) {
        if (pending_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // Copied by value, because the list can change while the wait has released the lock. A
        // new, earlier entry wakes the wait, and the loop picks the minimum again.
        const auto earliest = std::ranges::min_element(pending_, {}, &Pending::due)->due;
        if (changed_.wait_until(lock, earliest) == std::cv_status::timeout || now_() >= earliest) {
            // remove_due takes the same non-recursive mutex, so holding it here would deadlock.
            lock.unlock();
            remove_due();
            lock.lock();
        }
    }
}

AirDropStaging& AirDropStaging::shared() {
    // Declared before staging, which keeps a reference to it, and so destroyed after it.
    static RemovalQueue removals;
    static AirDropStaging staging{[] {
        auto temp = user_temp_folder();
        return (temp ? *temp : std::filesystem::temp_directory_path()) / "ferrylane-airdrop";
    }(), removals};
    return staging;
}

void AirDropStaging::purge() {
    std::error_code error;
    const auto cutoff = std::chrono::system_clock::to_time_t(now_() - kPurgeAge);
    for (std::filesystem::directory_iterator it{folder_, error}, end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        // The comparison is strict: with the clock at 10000 the cutoff is 6400, so 6399 goes and
        // 6400 stays.
        if (info.st_mtim.tv_sec < cutoff) ::unlink(it->path().c_str());
    }
}

Answer<std::filesystem::path> AirDropStaging::stage(std::string_view jpeg) {
    if (auto made = create_folders(folder_); !made)
        return failure(fmt::format("Could not stage the AirDrop preview: {}", platform::errno_text(made.error())));
    purge();
    for (int attempt = 0;; ++attempt) {
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now_().time_since_epoch()).count();
        // A clock before 1970 counts as 0, and the attempt number shifts the name even if the
        // clock stands still. Attempts run from 0 to 100, so at most 101 names are tried.
        const auto path = folder_ / fmt::format("preview-{}-{}.jpg", std::max<long long>(0, nanos) + attempt, ::getpid());
        auto written = create_file_with(path, jpeg);
        if (written) {
            removals_.remove_after(path, kCopyLifetime);
            return path;
        }
        // Another copy took the name in the same nanosecond: try the next one.
        if (written.error() != EEXIST || attempt == kNameAttempts)
            return failure(fmt::format("Could not write the AirDrop preview: {}", platform::errno_text(written.error())));
    }
}

}  // namespace fl::files
