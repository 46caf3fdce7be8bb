/*
 * Streams an open file as an upload body of a fixed size. Each read() takes the next chunk and
 * compares the file's size with the expected one at an early end of file and before the last bytes
 * are released. It then passes the count to report(), which moves sent_ forward and updates the
 * board. A failed read() closes the file.
 */
#include "storage/progress_file_body.hpp"

#include "platform/errors.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace fl::storage {

std::string size_changed_text(std::uint64_t was, std::uint64_t now) {
    return fmt::format("File size changed before upload (was {}, now {})", was, now);
}

// A chunk size of 0 is raised to 1, since a request for 0 bytes would return 0 and be taken for
// the end of the file.
ProgressFileBody::ProgressFileBody(platform::UniqueFd fd, std::uint64_t size, std::size_t chunk_size,
                                   std::optional<BoardProgress> progress)
    : fd_(std::move(fd)), size_(size), chunk_size_(std::max<std::size_t>(1, chunk_size)),
      progress_(std::move(progress)) {}

std::expected<void, std::string> ProgressFileBody::check_size_unchanged() {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return std::unexpected(platform::errno_text(errno));
    const auto now = static_cast<std::uint64_t>(info.st_size);
    if (now == size_) return {};
    size_change_ = size_changed_text(size_, now);
    return std::unexpected(*size_change_);
}

std::expected<std::size_t, std::string> ProgressFileBody::read(std::span<char> buffer) {
    const std::uint64_t left = size_ - sent_;
    if (left == 0 || buffer.empty()) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({left, chunk_size_, buffer.size()}));
    ssize_t got = 0;
    do {
        got = ::read(fd_.get(), buffer.data(), want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // The text is made before the close, which may overwrite errno.
        const std::string error = platform::errno_text(errno);
        fd_.reset();
        return std::unexpected(error);
    }
    if (got == 0) {
        // The file ended before the size the upload announced.
        auto checked = check_size_unchanged();
        fd_.reset();
        // fstat still gives the expected size although the data ran out, so the text names the
        // bytes sent: with 6 of 10 read, "(was 10, now 6)".
        if (checked) size_change_ = size_changed_text(size_, sent_);
        return std::unexpected(size_change_ ? *size_change_ : checked.error());
    }
    const auto bytes = static_cast<std::size_t>(got);
    if (sent_ + bytes == size_) {
        // The last bytes: a file that grew since the check must not complete the body.
        if (auto checked = check_size_unchanged(); !checked) {
            fd_.reset();
            return std::unexpected(checked.error());
        }
    }
    // Counted only after the check, so a refused last chunk leaves sent_ below size_.
    report(bytes);
    return bytes;
}

void ProgressFileBody::report(std::size_t bytes) {
    constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
    sent_ = sent_ > kMost - bytes ? kMost : sent_ + bytes;
    since_report_ = since_report_ > kMost - bytes ? kMost : since_report_ + bytes;
    if (!progress_) return;
    // With 100,000-byte reads, a 700,000-byte file is reported at 300,000, at 600,000 and, through
    // the second test, at 700,000.
    if (since_report_ >= kProgressReportBytes || (size_ > 0 && sent_ >= size_)) {
        progress_->board.set_transfer_progress(progress_->id, sent_, size_, TransferBoard::CountRate::Yes);
        since_report_ = 0;
    }
}

}  // namespace fl::storage
