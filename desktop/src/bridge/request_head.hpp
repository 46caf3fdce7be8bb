#pragma once
// The bridge's HTTP/1.1 request head, read incrementally: bytes go in as they arrive, and the
// reader answers "need more", "complete" or an error. It is pure (no sockets), so every rule
// is tested and fuzzed on its own; the connection loop only moves bytes.
#include "bridge/bridge_request.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace fl::bridge {

// A head may not grow past this many bytes without its blank line.
inline constexpr std::size_t kMaxHeadBytes = 65'536;

enum class HeadError {
    None,
    TooLarge,    // more than kMaxHeadBytes without "\r\n\r\n"
    EndedEarly,  // the peer closed before the head was complete
};

// The user's text for a head error: "Request headers are too large", "Empty request".
std::string_view head_error_text(HeadError error);

class RequestHeadReader {
public:
    enum class Status { NeedMore, Complete, Failed };

    // Appends one read's bytes and looks for the end of the head, resuming where the last
    // search stopped, so a head that arrives byte by byte costs linear time. The size limit is
    // tested after each read: a blank line within the bytes already read is accepted even
    // when they pass the limit. After Complete or Failed, further bytes are kept as body.
    Status feed(std::string_view bytes);

    // The same without a copy: read into prepare(n), then commit the bytes that arrived.
    // Between the two nothing else may touch the reader.
    std::span<char> prepare(std::size_t n);
    Status commit(std::size_t n);

    // The peer closed: Failed with EndedEarly unless the head is complete.
    Status finish();

    Status status() const { return status_; }
    HeadError error() const { return error_; }

    // Once Complete: the head with its closing "\r\n\r\n", and the bytes that followed it.
    std::string_view head() const { return std::string_view{buffer_}.substr(0, head_end_); }
    std::string_view rest() const { return std::string_view{buffer_}.substr(head_end_); }
    std::size_t buffered() const { return buffer_.size(); }

private:
    Status scan();

    std::string buffer_;
    std::size_t prepared_from_ = 0;
    std::size_t scanned_ = 0;  // bytes before this offset hold no terminator start
    std::size_t head_end_ = 0;
    Status status_ = Status::NeedMore;
    HeadError error_ = HeadError::None;
};

// The request named by a complete head: its bytes are read as UTF-8 (ill-formed sequences
// become U+FFFD), the request line is split at Unicode white space, and every later line
// with a ":" is a header. Body and upload_file stay empty. Never fails.
BridgeRequest parse_request_head(std::string_view head);

}  // namespace fl::bridge
