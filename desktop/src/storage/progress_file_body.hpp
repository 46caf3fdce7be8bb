#pragma once
// An upload body read from an open local file, bounded to the size the upload checked. With a
// board id it reports progress to the transfer board every 256 KiB and at the end.
//
// The file is read exactly up to the checked size: a file that ends early, or is longer than
// that size when its last bytes are about to go, stops the body with the size-changed text
// before the server has a complete body, so that it can never be reported as sent.
#include "platform/unique_fd.hpp"
#include "storage/transfer_board.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace fl::storage {

inline constexpr std::size_t kProgressReportBytes = 262'144;

struct BoardProgress {
    TransferBoard& board;
    std::string id;
};

class ProgressFileBody {
public:
    // Reads of at most chunk_size bytes from fd, size bytes in all.
    ProgressFileBody(platform::UniqueFd fd, std::uint64_t size, std::size_t chunk_size,
                     std::optional<BoardProgress> progress);

    // The next bytes into buffer; 0 once size bytes went. An error text on a read failure or a
    // size change.
    std::expected<std::size_t, std::string> read(std::span<char> buffer);

    std::uint64_t sent() const { return sent_; }
    // The size-changed text when the file did not keep its size, else none.
    const std::optional<std::string>& size_change() const { return size_change_; }

private:
    std::expected<void, std::string> check_size_unchanged();
    void report(std::size_t bytes);

    platform::UniqueFd fd_;
    std::uint64_t size_;
    std::size_t chunk_size_;
    std::optional<BoardProgress> progress_;
    std::uint64_t sent_ = 0;
    std::uint64_t since_report_ = 0;
    std::optional<std::string> size_change_;
};

// "File size changed before upload (was 10, now 11)".
std::string size_changed_text(std::uint64_t was, std::uint64_t now);

}  // namespace fl::storage
