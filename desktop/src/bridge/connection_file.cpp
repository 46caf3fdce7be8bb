/*
 * Saves the bridge's port and token as a small JSON record, and opens exclusively created
 * temporary files. finder_temp_path only composes a name in the private folder;
 * create_finder_temp_file turns such a name into an open file and asks for another when it is
 * taken. The one state shared between calls is an atomic counter that goes into each name.
 */
#include "bridge/connection_file.hpp"

#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/state_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace fl::bridge {

namespace {

std::atomic<std::uint64_t> temp_counter{0};

std::uint64_t nanos_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge number; it
    // becomes 0 and the counter still separates the names.
    return nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
}

}  // namespace

std::expected<void, std::string> write_connection_file(const std::filesystem::path& folder, std::uint16_t port,
                                                       std::string_view token) {
    nlohmann::ordered_json record;
    record["port"] = port;
    record["token"] = token;
    auto written = platform::write_state_file(folder / kConnectionFileName, record.dump(), platform::FileMode::Private);
    if (!written) return std::unexpected(fmt::format("Could not save the Finder connection: {}", written.error()));
    return {};
}

std::expected<std::filesystem::path, std::string> finder_temp_path() {
    auto folder = platform::private_temp_folder("ferrylane-finder");
    if (!folder) return std::unexpected(folder.error());
    // Relaxed order is enough: only the distinctness of the counter values matters, not their
    // order with other memory.
    return *folder / fmt::format("ferrylane-finder-{}-{}-{}", ::getpid(), nanos_since_epoch(),
                                 temp_counter.fetch_add(1, std::memory_order_relaxed));
}

std::expected<platform::TempFile, std::string> create_finder_temp_file() {
    // A name can only be taken already when a file outlived an earlier process of the same id.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto path = finder_temp_path();
        if (!path) return std::unexpected(path.error());
        platform::UniqueFd fd{::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (fd) return platform::TempFile{std::move(fd), std::move(*path)};
        // Only a taken name is worth another try; other causes, such as a full disk, are reported
        // at once.
        if (errno != EEXIST) return std::unexpected(platform::errno_text(errno));
    }
    return std::unexpected(std::string{"too many name collisions"});
}

}  // namespace fl::bridge
