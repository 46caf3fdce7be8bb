#include "tether/socket_to_file.hpp"

#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fl::tether {
namespace {

constexpr std::size_t kChunk = 256 * 1024;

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

// A receive that timed out reads as "timed out", not as "try again".
std::string receive_error(int error) {
    return platform::errno_text(error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error);
}

// Moves count bytes waiting in a pipe into the file by reading and writing them.
int copy_out_of_pipe(int pipe, int fd, std::size_t count, std::vector<char>& buffer) {
    buffer.resize(kChunk);
    while (count > 0) {
        const ssize_t got = ::read(pipe, buffer.data(), std::min(count, buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? EIO : errno;
        if (const int error = write_all(fd, buffer.data(), static_cast<std::size_t>(got)); error != 0) return error;
        count -= static_cast<std::size_t>(got);
    }
    return 0;
}

CopyResult copy_by_reading(int socket, int fd) {
    std::vector<char> buffer(kChunk);
    CopyResult result;
    while (true) {
        const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = receive_error(errno);
            break;
        }
        const auto count = static_cast<std::size_t>(got);
        if (const int error = write_all(fd, buffer.data(), count); error != 0) {
            result.error = platform::errno_text(error);
            break;
        }
        result.total += count;
    }
    return result;
}

// The same through a pipe with splice: the socket's pages go to the pipe without a copy, and
// from it into the file with one, where recv and write copy twice. On a file system that takes
// no splice the pipe's bytes go on by write.
CopyResult copy_by_splicing(int socket, int fd, int pipe_in, int pipe_out) {
    bool file_splices = true;
    std::vector<char> buffer;
    CopyResult result;
    while (true) {
        const ssize_t got = ::splice(socket, nullptr, pipe_in, nullptr, kChunk, SPLICE_F_MOVE);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = receive_error(errno);
            break;
        }
        auto waiting = static_cast<std::size_t>(got);
        while (waiting > 0 && file_splices) {
            const ssize_t put = ::splice(pipe_out, nullptr, fd, nullptr, waiting, SPLICE_F_MOVE);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno == EINVAL) {
                file_splices = false;
                break;
            }
            if (put <= 0) {
                result.error = platform::errno_text(put == 0 ? EIO : errno);
                return result;
            }
            waiting -= static_cast<std::size_t>(put);
        }
        if (waiting > 0) {
            if (const int error = copy_out_of_pipe(pipe_out, fd, waiting, buffer); error != 0) {
                result.error = platform::errno_text(error);
                return result;
            }
        }
        result.total += static_cast<std::size_t>(got);
    }
    return result;
}

}  // namespace

CopyResult copy_to_file(int socket, int fd, std::chrono::milliseconds idle) {
    // Blocking reads with a receive time limit, as in a classic forking server: no trip through
    // an event loop for every chunk.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    const timeval limit{static_cast<time_t>(idle.count() / 1000), static_cast<suseconds_t>(idle.count() % 1000 * 1000)};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int ends[2];
    CopyResult result;
    // A file opened for appending takes no splice.
    const bool appending = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
    if (!appending && ::pipe2(ends, O_CLOEXEC) == 0) {
        const platform::UniqueFd pipe_out{ends[0]};
        const platform::UniqueFd pipe_in{ends[1]};
        (void)::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kChunk));  // the default 64 KiB also works
        result = copy_by_splicing(socket, fd, pipe_in.get(), pipe_out.get());
    } else {
        result = copy_by_reading(socket, fd);
    }
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags);
    return result;
}

}  // namespace fl::tether
