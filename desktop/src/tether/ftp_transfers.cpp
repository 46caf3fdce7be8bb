// Folder and file commands of the control session: paths inside the tether folder, listings,
// and uploads that never replace a file.
#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"
#include "tether/ftp_listing.hpp"
#include "tether/ftp_paths.hpp"
#include "tether/ftp_session.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <vector>

namespace fl::tether {
namespace {

namespace fs = std::filesystem;

// An upload's file, opened on the blocking pool.
struct OpenedFile {
    platform::UniqueFd fd;
    fs::path path;
    std::string name;
    off_t original_size = 0;  // APPE: where to cut back to when the transfer fails
    std::string error;        // the 550 text when opening failed
};

// Opens a file with no link anywhere on its path, its own name included: the file opened is the
// one the folder check saw, even when a folder was swapped for a link since.
int open_without_links(const fs::path& path, int flags) {
    open_how how{};
    how.flags = static_cast<unsigned>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.mode = 0666;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) return ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0666);
    return static_cast<int>(fd);
}

// The upload's folder with its links resolved, when it is still inside the tether folder.
std::expected<fs::path, std::string> real_upload_folder(const fs::path& tether_folder, const fs::path& target) {
    auto real = link_free_path(target.parent_path());
    if (!real || !stays_in_tether_folder(tether_folder, *real))
        return std::unexpected(std::string{"Path is outside the tether folder"});
    return *real;
}

OpenedFile open_append(const fs::path& real_folder, const fs::path& target) {
    OpenedFile file{platform::UniqueFd{open_without_links(real_folder / target.filename(), O_WRONLY | O_APPEND | O_CREAT)},
                    target, target.filename().string(), 0, {}};
    struct stat info {};
    if (!file.fd) {
        file.error = fmt::format("Could not open file: {}", platform::errno_text(errno));
    } else if (::fstat(file.fd.get(), &info) == 0) {
        file.original_size = info.st_size;
    }
    return file;
}

// Creates the first free name of the candidate series exclusively, so that two cameras sending
// the same name at once both land, and nothing is ever replaced.
OpenedFile create_unique(const fs::path& real_folder, const fs::path& target, std::int64_t unix_millis) {
    const fs::path folder = target.parent_path();
    const std::string name = target.filename().string();
    for (unsigned attempt = 0; attempt <= kFtpLastNameAttempt; ++attempt) {
        std::string candidate = unique_name_candidate(name, attempt, unix_millis);
        const int fd = open_without_links(real_folder / candidate, O_WRONLY | O_CREAT | O_EXCL);
        if (fd >= 0) return OpenedFile{platform::UniqueFd{fd}, folder / candidate, std::move(candidate), 0, {}};
        // A link of that name is a name taken, like any other entry.
        std::error_code ignored;
        const bool taken = errno == EEXIST || (errno == ELOOP && fs::is_symlink(real_folder / candidate, ignored));
        if (!taken) {
            return OpenedFile{{}, {}, {}, 0, fmt::format("Could not create file: {}", platform::errno_text(errno))};
        }
    }
    return OpenedFile{{}, {}, {}, 0, "Could not allocate a unique file name"};
}

// A failed transfer must not leave a short file for an upload watch to send on.
void undo_partial(OpenedFile& file, UploadKind kind) {
    if (kind == UploadKind::Append) {
        if (file.fd) (void)::ftruncate(file.fd.get(), file.original_size);
    } else {
        ::unlink(file.path.c_str());
    }
    file.fd.reset();
}

int write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

struct CopyResult {
    std::size_t total = 0;
    std::string error;  // empty when the camera closed the connection after its last byte
};

// Copies every byte from a connected socket into a file until the peer closes; gives up when no
// byte has come for idle. The socket is switched to blocking reads with a receive time limit, so
// each chunk costs one read and one write, as in a classic forking server.
CopyResult copy_to_file(int socket, int fd, std::chrono::milliseconds idle) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    const timeval limit{static_cast<time_t>(idle.count() / 1000), static_cast<suseconds_t>(idle.count() % 1000 * 1000)};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::vector<char> buffer(256 * 1024);
    CopyResult result;
    while (true) {
        const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = platform::errno_text(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
            break;
        }
        const auto count = static_cast<std::size_t>(got);
        if (const int error = write_all(fd, buffer.data(), count); error != 0) {
            result.error = platform::errno_text(error);
            break;
        }
        result.total += count;
    }
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags);
    return result;
}

void shut_down_sending(tcp::socket& data) {
    std::error_code ignored;
    data.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

asio::awaitable<void> FtpControlSession::handle_cwd(const std::string& argument) {
    auto path = resolve_tether_path(config_.folder, current_directory_, argument);
    if (!path) {
        co_await send_ftp_reply(550, path.error());
        co_return;
    }
    const std::string_view problem = co_await run_blocking(*blocking_, [&]() -> std::string_view {
        std::error_code error;
        const fs::file_status status = fs::status(*path, error);
        if (error || !fs::exists(status)) return "Directory not found";
        return fs::is_directory(status) ? "" : "Not a directory";
    });
    if (!problem.empty()) {
        co_await send_ftp_reply(550, problem);
        co_return;
    }
    current_directory_ = tether_virtual_path(config_.folder, *path);
    co_await send_ftp_reply(250, "Directory changed");
}

asio::awaitable<void> FtpControlSession::handle_mkd(const std::string& argument) {
    if (argument.empty()) {
        co_await send_ftp_reply(550, "Missing folder name");
        co_return;
    }
    auto path = resolve_tether_path(config_.folder, current_directory_, argument);
    if (!path) {
        co_await send_ftp_reply(550, path.error());
        co_return;
    }
    const std::error_code error = co_await run_blocking(*blocking_, [&] {
        std::error_code created;
        fs::create_directories(*path, created);
        return created;
    });
    if (error) {
        co_await send_ftp_reply(550, error.message());
        co_return;
    }
    co_await send_ftp_reply(257, fmt::format("\"{}\" created", display_ftp_path(tether_virtual_path(config_.folder, *path))));
}

asio::awaitable<void> FtpControlSession::handle_size(const std::string& argument) {
    auto path = resolve_tether_file(config_.folder, current_directory_, argument);
    if (!path) {
        co_await send_ftp_reply(550, path.error());
        co_return;
    }
    const auto size = co_await run_blocking(*blocking_, [&]() -> std::optional<std::uintmax_t> {
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(*path, error);
        if (error) return std::nullopt;
        return bytes;
    });
    if (!size) {
        co_await send_ftp_reply(550, "File not found");
    } else {
        co_await send_ftp_reply(213, fmt::format("{}", *size));
    }
}

asio::awaitable<void> FtpControlSession::handle_mdtm(const std::string& argument) {
    auto path = resolve_tether_file(config_.folder, current_directory_, argument);
    if (!path) {
        co_await send_ftp_reply(550, path.error());
        co_return;
    }
    const auto seconds = co_await run_blocking(*blocking_, [&]() -> std::expected<std::int64_t, std::string> {
        struct stat info {};
        if (::stat(path->c_str(), &info) != 0) return std::unexpected(platform::errno_text(errno));
        return static_cast<std::int64_t>(info.st_mtime);
    });
    if (!seconds) {
        co_await send_ftp_reply(550, seconds.error());
    } else {
        co_await send_ftp_reply(213, mdtm_digits(*seconds));
    }
}

asio::awaitable<void> FtpControlSession::handle_list(const std::string& argument, FtpListStyle style) {
    auto data = co_await data_.open_data_connection(config_.limits.data_idle);
    if (!data) {
        co_await send_ftp_reply(425, data.error());
        co_return;
    }
    if (!co_await send_ftp_reply(150, "Opening data connection")) co_return;
    // An argument is always a folder name: "-la" lists a folder of that name, which is empty.
    auto folder = resolve_tether_path(config_.folder, current_directory_, argument);
    if (!folder) folder = resolve_tether_path(config_.folder, current_directory_, "");
    const fs::path chosen = folder ? *folder : config_.folder;
    const std::string listing =
        co_await run_blocking(*blocking_, [&] { return format_listing(read_list_entries(chosen), style); });
    // A camera that stops reading is cut off after the data idle limit; the reply is the same.
    (void)co_await within(config_.limits.data_idle, asio::async_write(*data, asio::buffer(listing), as_result));
    shut_down_sending(*data);
    co_await send_ftp_reply(226, "Transfer complete");
}

asio::awaitable<std::expected<fs::path, std::string>> FtpControlSession::upload_target(const std::string& argument) {
    auto name = upload_file_name(argument);
    if (!name) co_return std::unexpected(name.error());
    // Any folder part of the argument is ignored: photos land in the current directory.
    auto target = resolve_tether_path(config_.folder, current_directory_, *name);
    if (!target) co_return target;
    const std::error_code folder_error = co_await run_blocking(*blocking_, [&] {
        std::error_code created;
        fs::create_directories(target->parent_path(), created);
        return created;
    });
    if (folder_error) co_return std::unexpected(fmt::format("Could not create folder: {}", folder_error.message()));
    co_return target;
}

asio::awaitable<void> FtpControlSession::handle_upload(const std::string& argument, UploadKind kind) {
    // The checks come before the data set-up is taken, so a refused upload leaves it in place.
    auto target = co_await upload_target(argument);
    if (!target) {
        co_await send_ftp_reply(550, target.error());
        co_return;
    }
    auto data = co_await data_.open_data_connection(config_.limits.data_idle);
    if (!data) {
        co_await send_ftp_reply(550, data.error());
        co_return;
    }
    if (!co_await send_ftp_reply(150, "Opening data connection")) co_return;
    const std::int64_t millis = context_->clock->unix_millis();
    OpenedFile file = co_await run_blocking(*blocking_, [&] {
        auto real_folder = real_upload_folder(config_.folder, *target);
        if (!real_folder) return OpenedFile{{}, {}, {}, 0, real_folder.error()};
        return kind == UploadKind::Append ? open_append(*real_folder, *target) : create_unique(*real_folder, *target, millis);
    });
    if (!file.error.empty()) {
        co_await send_ftp_reply(550, file.error);
        co_return;
    }
    auto copied = co_await receive_file(*data, file.fd.get());
    if (copied) {
        const int closed = co_await run_blocking(*blocking_, [&] { return ::close(file.fd.release()) == 0 ? 0 : errno; });
        if (closed != 0) copied = std::unexpected(platform::errno_text(closed));
    } else {
        copied = std::unexpected(fmt::format("Transfer failed: {}", copied.error()));
    }
    if (!copied) {
        co_await run_blocking(*blocking_, [&] { undo_partial(file, kind); return 0; });
        co_await send_ftp_reply(550, copied.error());
        co_return;
    }
    shut_down_sending(*data);
    if (!co_await send_ftp_reply(226, "Transfer complete")) co_return;
    announce_file(file.name, file.path, *copied);
}

asio::awaitable<std::expected<std::size_t, std::string>> FtpControlSession::receive_file(tcp::socket& data, int fd) {
    // The copy is one blocking loop on the blocking pool, as the file writes must be anyway:
    // bytes go from socket to file without a trip through the io threads for every read.
    // Nothing else touches the data socket meanwhile; the session waits for the copy. The
    // socket leaves the io threads' event loop for the copy, or every arriving packet would
    // wake one of them for nothing.
    std::error_code error;
    const tcp::endpoint local = data.local_endpoint(error);
    int socket = error ? -1 : data.release(error);
    const bool released = socket >= 0;
    if (!released) socket = data.native_handle();
    CopyResult copied = co_await run_blocking(
        *blocking_, [socket, fd, idle = config_.limits.data_idle] { return copy_to_file(socket, fd, idle); });
    if (released) {
        data.assign(local.protocol(), socket, error);
        if (error) ::close(socket);
    }
    if (!copied.error.empty()) co_return std::unexpected(copied.error);
    co_return copied.total;
}

void FtpControlSession::announce_file(const std::string& name, const fs::path& path, std::size_t size) {
    context_->state->received_count.fetch_add(1);
    context_->state->last_file_name.set(name);
    if (!context_->events) return;
    context_->events->emit_all("tether-file-received", {{"name", lossy_utf8(name)},
                                                        {"path", lossy_utf8(path.string())},
                                                        {"size", size},
                                                        {"at", context_->clock->unix_millis()}});
}

}  // namespace fl::tether
