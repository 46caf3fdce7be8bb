#pragma once
// The checks and texts the upload and download commands share: the local path rule, the
// target URL rule per mode, the status detail of a refused transfer, the retry rule and the
// time limits.
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace fl::storage {

// The one rule for local paths in back-end commands: non-empty, absolute, no ".." component.
// "Invalid download path" or "Download path must be absolute"; nothing is touched on disk.
std::expected<std::string, std::string> check_local_path(std::string_view path);

enum class TransferDirection { Upload, Download };

struct TransferTarget {
    std::string_view url;
    std::string_view auth_mode;  // "b2" or "direct"
    const std::optional<std::string>& server_url;
};

// Checks an upload or download URL for its mode, stopping at the first failure; the texts
// name the direction ("Upload URL must use HTTPS", "Invalid download URL path", ...).
std::expected<void, std::string> check_transfer_url(TransferDirection direction, const TransferTarget& target);

// "503 Service Unavailable", or the code and "<unknown status code>".
std::string status_line(int status);

// The status line, then " — " and the first 300 characters of the body when it is not empty.
std::string status_detail(int status, std::string_view body);

// True when the lower-cased message holds one of the words.
bool mentions_any(std::string_view message, std::initializer_list<std::string_view> words);

// A total limit that grows with the size, so that a large file on a slow link is not cut off:
// 1,200 s plus 1 s per 64 KiB, at most 7,200 s, and never below floor. Unknown size: the most.
std::chrono::milliseconds scaled_total_limit(std::optional<std::uint64_t> size, std::chrono::seconds floor);

// Every "%XX" with two hex digits as its byte; anything else as it is.
std::string percent_decode(std::string_view text);

// How long a transfer may go without moving a byte before it counts as timed out.
inline constexpr std::chrono::seconds kTransferStallLimit{120};

}  // namespace fl::storage
