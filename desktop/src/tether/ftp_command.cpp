/*
 * Turns the bytes of a control connection into commands and parses the numbers of a PORT argument.
 * feed appends to a buffer, next cuts off one line at a time, and take_line checks that line
 * before split_ftp_command divides it; finish does the same for a last line without a newline.
 * start_ marks where the unread bytes begin, so taking a line moves an index and not the data. An
 * overlong line or invalid UTF-8 sets failed_, after which feed ignores input and next repeats the
 * error.
 */
#include "tether/ftp_command.hpp"

#include "platform/utf8.hpp"

#include <algorithm>

namespace fl::tether {
namespace {

// The code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::uint8_t byte_at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

// Length of the UTF-8 sequence that starts at text[i] and its code point; a stray byte counts as
// one byte that is not a space, so malformed text is never read past its end.
std::pair<std::size_t, char32_t> decode_at(std::string_view text, std::size_t i) {
    const std::uint8_t lead = byte_at(text, i);
    // A continuation byte (0x80 to 0xBF) cannot start a sequence and gets length 0, which the next
    // line treats as a stray byte.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return {1, 0xFFFD};
    // The mask keeps the payload bits of the lead byte. For E3 80 80 the length is 3 and the mask
    // 0x0F, leaving 3; two rounds of six more bits give 0x3000, the ideographic space.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte_at(text, i + k) & 0x3F);
    return {length, c};
}

// Start of the character that ends at text[end - 1].
std::size_t start_of_last(std::string_view text, std::size_t end) {
    // Continuation bytes have the form 10xxxxxx. Three steps back are enough to reach the lead
    // byte of a four-byte sequence, so a malformed run of them is not walked any further.
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (byte_at(text, i) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [length, c] = decode_at(text, begin);
        if (!is_unicode_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = start_of_last(text, end);
        auto [length, c] = decode_at(text, start);
        // The decoded character must end exactly at end; otherwise the tail is malformed and
        // trimming stops there.
        if (start + length != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

FtpCommand split_ftp_command(std::string_view line) {
    // Only the first blank splits, so blanks inside a file name survive: "stor My Photo.jpg "
    // gives "STOR" and "My Photo.jpg".
    const std::size_t blank = line.find(' ');
    FtpCommand command;
    command.verb = std::string{line.substr(0, blank)};
    for (char& c : command.verb) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (blank != std::string_view::npos) command.argument = std::string{trim_unicode_space(line.substr(blank + 1))};
    return command;
}

void FtpCommandReader::feed(std::string_view bytes) {
    if (failed_) return;
    // Handed-out lines are dropped once they make up most of the buffer, so a long session
    // neither grows the buffer nor copies it on every line.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

// A returned command owns its strings, so a later feed may move or erase the buffer behind line.
FtpReadResult FtpCommandReader::take_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!platform::is_valid_utf8(line)) {
        failed_ = FtpLineError::InvalidUtf8;
        return *failed_;
    }
    // NUL is valid UTF-8 and needs its own test. The error is not stored in failed_, so the
    // following call to next goes on with the line after it.
    if (line.find('\0') != std::string_view::npos) return FtpLineError::NulByte;
    if (line.empty()) return FtpNeedMore{};
    return split_ftp_command(line);
}

FtpReadResult FtpCommandReader::next() {
    while (!failed_) {
        const std::string_view pending = std::string_view{buffer_}.substr(start_);
        const std::size_t newline = pending.find('\n');
        const std::size_t length = newline == std::string_view::npos ? pending.size() : newline + 1;
        // The limit counts the newline: 8192 bytes ending in "\n" pass, while 8192 bytes without
        // one already fail, since the newline would make it 8193.
        if (length > kFtpMaxLineBytes || (newline == std::string_view::npos && length == kFtpMaxLineBytes)) {
            failed_ = FtpLineError::TooLong;
            break;
        }
        if (newline == std::string_view::npos) return FtpNeedMore{};
        // The line is consumed before it is checked, so a line with a NUL is not handed out again.
        // FtpNeedMore from take_line means an empty line, and the loop moves on.
        start_ += length;
        FtpReadResult result = take_line(pending.substr(0, length));
        if (!std::holds_alternative<FtpNeedMore>(result)) return result;
    }
    return *failed_;
}

FtpReadResult FtpCommandReader::finish() {
    // Complete lines still in the buffer come first, one per call; the unterminated rest is taken
    // only when none is left.
    FtpReadResult result = next();
    if (!std::holds_alternative<FtpNeedMore>(result) || buffered() == 0) return result;
    const std::string_view rest = std::string_view{buffer_}.substr(start_);
    start_ = buffer_.size();
    return take_line(rest);
}

std::optional<std::uint8_t> parse_port_number(std::string_view field) {
    field = trim_unicode_space(field);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps value at 2559 or less, so a long row of digits cannot
        // overflow it.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<FtpPortTarget> parse_port_argument(std::string_view argument) {
    std::array<std::uint8_t, 6> fields{};
    std::size_t count = 0;
    while (true) {
        const std::size_t comma = argument.find(',');
        // Stops a seventh field before it could be written past the end of the array.
        if (count == fields.size()) return std::nullopt;
        auto number = parse_port_number(argument.substr(0, comma));
        if (!number) return std::nullopt;
        fields[count++] = *number;
        if (comma == std::string_view::npos) break;
        argument.remove_prefix(comma + 1);
    }
    if (count != fields.size()) return std::nullopt;
    FtpPortTarget target;
    std::copy_n(fields.begin(), 4, target.address.begin());
    // The port arrives as high byte, then low byte: "200,10" gives 200 * 256 + 10 = 51210.
    target.port = static_cast<std::uint16_t>(fields[4] * 256 + fields[5]);
    return target;
}

}  // namespace fl::tether
