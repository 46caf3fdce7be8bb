/*
 * Replaces a state file through a temporary sibling and reads one back whole. write_state_file
 * prepares the folder, fills the temporary file, syncs and closes it, and then renames it over the
 * target. That order matters: renaming before the fsync could leave the final name on data the
 * disk does not hold yet. Once the temporary file is open, a failed step up to the rename removes
 * it and returns a text with the cause.
 */
#include "platform/state_file.hpp"

#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace fl::platform {

namespace fs = std::filesystem;

namespace {

std::expected<void, std::string> make_folder(const fs::path& folder, FileMode mode) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("Could not create folder {}: {}", folder.string(), error.message()));
    // Runs on a folder that already existed too, so an older, more open one is narrowed to 0700.
    // Parents created on the way keep their default mode.
    if (mode == FileMode::Private && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(fmt::format("Could not protect folder {}: {}", folder.string(), errno_text(errno)));
    return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered, so the rest is offered again; a call
        // interrupted by a signal wrote nothing and is repeated.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a failure here changes nothing the caller can act on.
void sync_folder(const fs::path& folder) {
    UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir) ::fsync(dir.get());
}

}  // namespace

std::expected<void, std::string> write_state_file(const fs::path& file, std::string_view bytes, FileMode mode) {
    // A bare name such as "state.json" has no parent path, so the current folder is used. The
    // temporary file goes in the same folder because rename cannot cross file systems.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path{"."};
    if (auto made = make_folder(folder, mode); !made) return made;

    const fs::path temp = folder / fmt::format(".{}.tmp", file.filename().string());
    // A temporary file left by a crash is ours to replace; O_EXCL below refuses anything that
    // appears in its place, a planted link included.
    ::unlink(temp.c_str());
    const mode_t bits = mode == FileMode::Private ? 0600 : 0644;
    UniqueFd fd{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits)};
    if (!fd) return std::unexpected(fmt::format("Could not write {}: {}", file.filename().string(), errno_text(errno)));

    // The cause arrives as finished text, built from errno before the unlink here can overwrite
    // it.
    auto fail = [&](std::string cause) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(fmt::format("Could not write {}: {}", file.filename().string(), cause));
    };
    if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
    if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
    // release gives up ownership first, so UniqueFd does not close the number a second time. close
    // can still report a write error, hence the check before the rename.
    if (::close(fd.release()) != 0) return fail(errno_text(errno));
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno_text(errno));
    sync_folder(folder);
    return {};
}

std::string read_state_file(const fs::path& file) {
    UniqueFd fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) return {};
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Drops what was read so far: a caller gets the whole file or nothing, not a part.
            return {};
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace fl::platform
