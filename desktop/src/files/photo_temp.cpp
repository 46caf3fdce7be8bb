/*
 * Gives the photo code temporary names, exclusive new files and whole-file reads, with cleanup
 * tied to object lifetime. unique_temp_path only picks a name, so the file appears when
 * create_file_with or an outside program writes it. A guard or work folder deletes by path, and
 * whatever is needed later must be read before it goes out of scope.
 */
#include "files/photo_temp.hpp"

#include "files/file_basics.hpp"
#include "files/file_platform.hpp"
#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fl::files {

namespace {
std::atomic<std::uint64_t> temp_counter{0};
}

Answer<std::filesystem::path> unique_temp_path(std::string_view extension) {
    auto folder = user_temp_folder();
    if (!folder) return failure(folder.error());
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 counts as 0, which keeps a minus sign out of the name.
    const auto nanos = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    const auto counter = temp_counter.fetch_add(1);
    return *folder / fmt::format("ferrylane-heif-{}-{}-{}.{}", ::getpid(), nanos, counter, extension);
}

TempFileGuard::~TempFileGuard() {
    // The file may never have been created; unlink then fails and nothing else happens.
    if (!path_.empty()) ::unlink(path_.c_str());
}

Answer<PrivateWorkFolder> PrivateWorkFolder::create() {
    auto folder = user_temp_folder();
    if (!folder) return failure(folder.error());
    std::string pattern = (*folder / "ferrylane-work-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return failure(platform::errno_text(errno));
    return PrivateWorkFolder{std::filesystem::path{pattern}};
}

PrivateWorkFolder::~PrivateWorkFolder() {
    // The move constructor empties the source's path, so only the final owner deletes the folder.
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::expected<void, int> create_file_with(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL makes the open fail when the name is taken, so the unlink calls below can only hit a
    // file this call created.
    platform::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (!fd) return std::unexpected(errno);
    while (!bytes.empty()) {
        const auto written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // The error is saved before unlink can overwrite errno; a write of zero bytes sets no
            // errno, so EIO stands for it.
            const int error = written < 0 ? errno : EIO;
            ::unlink(path.c_str());
            return std::unexpected(error);
        }
        // write may accept only part: 65536 of 100000 bytes leaves 34464 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only at close, so its result counts. Releasing first
    // keeps the destructor from closing the descriptor again.
    if (::close(fd.release()) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return {};
}

Answer<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    if (auto made = create_file_with(path, bytes); !made) return failure(platform::errno_text(made.error()));
    return {};
}

Answer<std::string> read_whole_file(const std::filesystem::path& path) {
    platform::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) return failure(platform::errno_text(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure(platform::errno_text(errno));
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace fl::files
