/*
 * Copies, renames and replaces files through Linux system calls, reporting each failure as an
 * errno value. A copy tries a clone first, then an in-kernel copy, then plain reads and writes,
 * and finishes with mode, extended attributes and a sync. A replacement is built in a temporary
 * file beside the target and renamed over it once it is complete and synced. New files start with
 * mode 0600 and get their final mode only after their contents are written.
 */
#include "files/file_copy.hpp"

#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fl::files {

namespace {

using platform::UniqueFd;

// Call it straight after the failing call, since any later system call may overwrite errno.
std::unexpected<int> last_error() { return std::unexpected(errno); }

// Extended attributes are kept where both volumes support them; a volume without them is no
// reason to fail the copy.
void copy_extended_attributes(int from, int to) {
    // A null buffer only asks for the size of the list. If the list outgrows that size before the
    // second call, that call fails and no attributes are copied.
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const char* name = names.data() + at;
        // The list is a run of NUL-terminated names, so the step is the length plus one: for
        // "user.a" and "user.b", at goes 0, 7, 14 and the loop ends.
        at += std::string_view{name}.size() + 1;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(length));
        // A value whose length changed since it was measured is skipped, so a partly filled buffer
        // is not stored.
        if (::fgetxattr(from, name, value.data(), value.size()) == length)
            ::fsetxattr(to, name, value.data(), value.size(), 0);
    }
}

// write() may accept fewer bytes than offered, so the view shrinks by what was taken: 10 bytes
// with 4 accepted leaves 6 for the next round.
std::expected<void, int> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

std::expected<void, int> copy_contents(int from, int to, off_t size) {
    // A clone makes both files share the same blocks, so no data is moved. Any failure here just
    // leads on to the real copy below.
    if (::ioctl(to, FICLONE, from) == 0) return {};
    off_t left = size;
    while (left > 0) {
        // Null offsets make the kernel use and advance the positions of both descriptors. The read
        // and write loop further down depends on this to continue at the right byte.
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(left), 0);
        if (moved < 0) {
            if (errno == EINTR) continue;
            // These errors mean this pair of files or this kernel cannot do the in-kernel copy, so
            // the plain loop takes over. Others, such as a full disk, end the copy.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
            return last_error();
        }
        if (moved == 0) return {};  // the source shrank while we copied
        left -= moved;
    }
    if (left == 0) return {};
    // Plain reads and writes from where copy_file_range stopped.
    std::vector<char> buffer(1 << 20);
    // Runs to end of file instead of counting down left, so it also picks up bytes appended after
    // the size was taken.
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) return {};
        if (auto wrote = write_all(to, {buffer.data(), static_cast<std::size_t>(got)}); !wrote) return wrote;
    }
}

// The mode is set after the contents because writing to a file can clear its set-user-ID and
// set-group-ID bits. The mask 07777 drops the file type: 0100644 becomes 0644. The sync comes last
// so that it covers all the earlier steps.
std::expected<void, int> finish_copy(int from, int to, const struct stat& info) {
    if (auto copied = copy_contents(from, to, info.st_size); !copied) return copied;
    if (::fchmod(to, info.st_mode & 07777) != 0) return last_error();
    copy_extended_attributes(from, to);
    if (::fsync(to) != 0) return last_error();
    return {};
}

// The process's file-creation mask as the kernel reports it (0022 when it cannot be read).
mode_t current_umask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return 022;
    char line[256];
    unsigned mask = 022;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
    return static_cast<mode_t>(mask);
}

// A new file ".{name}.{random}.tmp" in the folder, created exclusively and never through a link.
std::expected<platform::TempFile, int> private_file_beside(const std::filesystem::path& folder, const std::string& name) {
    // Only a name collision is worth another random token; any other error would come back each
    // time. The file must sit in the target's own folder because rename cannot cross file systems.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto token = platform::random_hex(8);
        if (!token) return std::unexpected(EIO);
        auto path = folder / ("." + name + "." + *token + ".tmp");
        UniqueFd fd{::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (fd) return platform::TempFile{std::move(fd), std::move(path)};
        if (errno != EEXIST) return last_error();
    }
    return std::unexpected(EEXIST);
}

// O_CREAT is left out, so the file must already exist. O_TRUNC empties it at open, before the
// first new byte is written.
std::expected<void, int> write_in_place(const std::filesystem::path& path, std::string_view bytes) {
    UniqueFd fd{::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (!fd) return last_error();
    if (auto wrote = write_all(fd.get(), bytes); !wrote) return wrote;
    if (::fsync(fd.get()) != 0) return last_error();
    return {};
}

}  // namespace

std::expected<void, int> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    UniqueFd from{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!from) return last_error();
    struct stat info {};
    // Asking the descriptor, not the path, ties size and mode to the file actually opened, even if
    // the name is given to another file meanwhile.
    if (::fstat(from.get(), &info) != 0) return last_error();
    UniqueFd to{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (!to) return last_error();
    // Removing the target is right only from here on: the exclusive create succeeded, so the file
    // at that name is the one made above.
    if (auto done = finish_copy(from.get(), to.get(), info); !done) {
        ::unlink(target.c_str());
        return done;
    }
    // Some file systems report a failed write only at close, so its result counts. release() gives
    // up ownership first, which keeps the destructor from closing the descriptor again, and errno
    // is saved before unlink can change it.
    if (::close(to.release()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, int> rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
    // The check and the rename are one step in the kernel, so no other program can take the name
    // in between.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    return last_error();
}

std::expected<void, int> replace_file_contents(const std::filesystem::path& requested, std::string_view bytes) {
    std::filesystem::path path = requested;
    // rename replaces a link itself, not the file it points to, so links are resolved first. For a
    // path that does not exist yet realpath gives null and the requested path stays.
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    struct stat old {};
    const bool had_file = ::stat(path.c_str(), &old) == 0;
    if (had_file && S_ISDIR(old.st_mode)) return std::unexpected(EISDIR);
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path{"."};
    auto temp = private_file_beside(folder, path.filename().native());
    if (!temp) {
        // A folder we may not add to still lets us write a file we may write: in place then,
        // as the only way left.
        if (had_file && (temp.error() == EACCES || temp.error() == EPERM)) return write_in_place(path, bytes);
        return std::unexpected(temp.error());
    }
    // The error arrives as an argument, so errno has already been read when unlink runs.
    auto fail = [&](int error) {
        ::unlink(temp->path.c_str());
        return std::unexpected(error);
    };
    if (auto wrote = write_all(temp->fd.get(), bytes); !wrote) return fail(wrote.error());
    if (had_file) {
        if (::fchmod(temp->fd.get(), old.st_mode & 07777) != 0) return fail(errno);
        UniqueFd previous{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (previous) copy_extended_attributes(previous.get(), temp->fd.get());
    } else {
        // A new file gets the usual mode for new files: 0666 less the process's mask, read
        // from the system rather than by changing the mask, which other threads share.
        ::fchmod(temp->fd.get(), 0666 & ~current_umask());
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the path
    // naming a file with missing contents.
    if (::fsync(temp->fd.get()) != 0) return fail(errno);
    if (::close(temp->fd.release()) != 0) return fail(errno);
    if (::rename(temp->path.c_str(), path.c_str()) != 0) return fail(errno);
    // The rename itself must survive a crash too.
    if (UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) ::fsync(dir.get());
    return {};
}

}  // namespace fl::files
