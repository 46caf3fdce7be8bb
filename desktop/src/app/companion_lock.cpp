/*
 * Takes an flock on the companion file and keeps the open descriptor in a process-wide record,
 * since the lock lasts only as long as that descriptor. The text in the file merely tells a
 * refused copy whom to name; the flock alone decides who may run. Taking and releasing both change
 * the record under its mutex.
 */
#include "app/companion_lock.hpp"

#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

namespace fl::app {

namespace {

constexpr std::string_view kAppName = "Ferry Lane Desktop";
constexpr std::string_view kUnknownHolder = "another Ferry Lane companion app";

struct CompanionLock {
    std::mutex mutex;
    platform::UniqueFd file;
};

CompanionLock& companion_lock() {
    static CompanionLock lock;
    return lock;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // For " ab\n" first is 1 and the last non-blank is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Who holds the lock, as the file tells it; unreadable or non-UTF-8 content names nobody.
std::string holder_name(int fd) {
    std::string content;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread takes an explicit offset, so the descriptor's own file position is neither used
        // nor moved.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0) return std::string{kUnknownHolder};
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    const auto name = platform::is_valid_utf8(content) ? trim(content) : std::string_view{};
    // An empty file also ends here, as when the other copy has cleared it but not yet written its
    // name.
    return name.empty() ? std::string{kUnknownHolder} : std::string{name};
}

}  // namespace

std::expected<void, std::string> acquire_companion_lock() {
    auto path = platform::companion_lock_path();
    if (!path) return std::unexpected(path.error());

    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) return std::unexpected(fmt::format("Could not create lock directory: {}", error.message()));

    platform::UniqueFd file{::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)};
    if (!file) return std::unexpected(fmt::format("Could not open companion lock: {}", platform::errno_text(errno)));

    // LOCK_NB makes a held lock fail at once instead of blocking start-up until the other app
    // quits.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(fmt::format(
            "{} can\u2019t start because {} is already running. Quit the other app, then try again.", kAppName,
            holder_name(file.get())));

    // Clear only once the lock is held, or the running holder's name would be wiped. Without
    // clearing, writing "(pid 7)" over "(pid 12345)" would leave "(pid 7)345)".
    if (::ftruncate(file.get(), 0) != 0)
        return std::unexpected(fmt::format("Could not clear companion lock: {}", platform::errno_text(errno)));

    const std::string content = fmt::format("{} (pid {})", kAppName, ::getpid());
    if (::pwrite(file.get(), content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()))
        return std::unexpected(fmt::format("Could not write companion lock: {}", platform::errno_text(errno)));

    auto& lock = companion_lock();
    std::lock_guard guard(lock.mutex);
    // The descriptor is stored only after every step has succeeded; until then it belongs to the
    // local variable, so a failed attempt does not keep the lock.
    lock.file = std::move(file);
    return {};
}

void release_companion_lock() {
    auto& lock = companion_lock();
    std::lock_guard guard(lock.mutex);
    // The file and its old text stay on disk, which does not stop the next copy from taking the
    // lock.
    lock.file.reset();
}

}  // namespace fl::app
