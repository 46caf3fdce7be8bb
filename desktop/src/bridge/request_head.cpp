/*
 * Finds the end of a request head in bytes that arrive in pieces, then splits it into method,
 * path, query and headers. Bytes enter through feed or through prepare and commit; both lead to
 * scan, which leaves NeedMore once and then keeps its verdict. Header names are stored in lower
 * case and header_value lowers the name it looks for, so lookups ignore case.
 */
#include "bridge/request_head.hpp"

#include "bridge/bridge_text.hpp"

#include <limits>

namespace fl::bridge {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

std::string_view head_error_text(HeadError error) {
    switch (error) {
        case HeadError::TooLarge: return "Request headers are too large";
        case HeadError::EndedEarly: return "Empty request";
        case HeadError::None: break;
    }
    return {};
}

RequestHeadReader::Status RequestHeadReader::feed(std::string_view bytes) {
    buffer_.append(bytes);
    return scan();
}

std::span<char> RequestHeadReader::prepare(std::size_t n) {
    prepared_from_ = buffer_.size();
    // Growing may move the buffer, so views from head() or rest() do not survive this call.
    buffer_.resize(prepared_from_ + n);
    return {buffer_.data() + prepared_from_, n};
}

RequestHeadReader::Status RequestHeadReader::commit(std::size_t n) {
    // Cuts off the part the read did not fill; otherwise its zero bytes would count as received.
    buffer_.resize(prepared_from_ + n);
    // An idle connection keeps no buffer while it waits.
    if (buffer_.empty()) buffer_.shrink_to_fit();
    return n == 0 ? status_ : scan();
}

RequestHeadReader::Status RequestHeadReader::scan() {
    if (status_ != Status::NeedMore) return status_;
    // After "GET / HTTP/1.1\r\n\r" (17 bytes) scanned_ is 14; when "\n" arrives the search finds
    // the terminator at 14 and head_end_ becomes 18.
    const std::size_t found = std::string_view{buffer_}.find(kHeadEnd, scanned_);
    if (found != std::string_view::npos) {
        head_end_ = found + kHeadEnd.size();
        return status_ = Status::Complete;
    }
    // The terminator may straddle this read and the next: keep its first three bytes in view.
    scanned_ = buffer_.size() >= kHeadEnd.size() - 1 ? buffer_.size() - (kHeadEnd.size() - 1) : 0;
    if (buffer_.size() > kMaxHeadBytes) {
        error_ = HeadError::TooLarge;
        return status_ = Status::Failed;
    }
    return status_;
}

RequestHeadReader::Status RequestHeadReader::finish() {
    if (status_ == Status::NeedMore) {
        error_ = HeadError::EndedEarly;
        status_ = Status::Failed;
    }
    return status_;
}

BridgeRequest parse_request_head(std::string_view head) {
    // The views below point into this copy, so it must live until parsing ends.
    const std::string text = lossy_utf8(head);
    std::string_view rest{text};
    BridgeRequest request;

    std::size_t line_end = rest.find("\r\n");
    const std::string_view request_line = rest.substr(0, line_end);
    const auto words = leading_words(request_line, 2);
    if (!words.empty()) request.method = words[0];
    const std::string_view target = words.size() > 1 ? words[1] : std::string_view{"/"};
    // "/list?id=7" gives path "/list" and query "id=7"; without a "?" the whole target is the
    // path.
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string_view::npos) request.query = target.substr(question + 1);

    while (line_end != std::string_view::npos) {
        rest.remove_prefix(line_end + 2);
        line_end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, line_end);
        const std::size_t colon = line.find(':');
        // Also skips the blank lines that end the head.
        if (colon == std::string_view::npos) continue;
        // The last of several headers with the same name wins. Only the first colon splits, so
        // "Host: a:80" keeps "a:80".
        request.headers.insert_or_assign(ascii_lower(trim_unicode(line.substr(0, colon))),
                                         std::string{trim_unicode(line.substr(colon + 1))});
    }
    return request;
}

std::string_view header_value(const BridgeHeaders& headers, std::string_view name) {
    const auto found = headers.find(ascii_lower(name));
    return found == headers.end() ? std::string_view{} : std::string_view{found->second};
}

// A malformed or overflowing value gives 0, just like a missing header, so callers cannot tell
// these apart.
std::uint64_t parse_content_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return 0;
    std::uint64_t length = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : value) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 just
        // fits, while a 6 gives 0.
        if (length > (kMax - digit) / 10) return 0;
        length = length * 10 + digit;
    }
    return length;
}

std::uint64_t content_length(const BridgeHeaders& headers) {
    return parse_content_length(header_value(headers, "content-length"));
}

}  // namespace fl::bridge
