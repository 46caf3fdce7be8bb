#pragma once
// The camera FTP server's command reader: a pure function over the bytes of the control
// connection, so that it can be tested and fuzzed without sockets. It cuts the stream into
// lines, refuses lines that are too long or not UTF-8, and splits each line into an upper-case
// command word and a trimmed argument.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace fl::tether {

// The longest command line the reader accepts, its "\r\n" included. A camera's commands are a
// few dozen bytes; anything near this size is a peer trying to make us buffer without end.
inline constexpr std::size_t kFtpMaxLineBytes = 8 * 1024;

struct FtpCommand {
    std::string verb;      // ASCII letters upper-cased; may be empty (a line that starts with a blank)
    std::string argument;  // Unicode white space trimmed at both ends; case kept
};

enum class FtpLineError {
    TooLong,      // no "\n" within kFtpMaxLineBytes bytes: the session answers 500 and closes
    InvalidUtf8,  // the session ends without a reply
    NulByte,      // a NUL inside the line: answered 501, the session goes on
};

// What the reader has for the session next.
struct FtpNeedMore {};
using FtpReadResult = std::variant<FtpNeedMore, FtpCommand, FtpLineError>;

// Splits one line (without its terminator) into a command. A line without a blank is all
// command word with an empty argument.
FtpCommand split_ftp_command(std::string_view line);

// Removes Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

class FtpCommandReader {
public:
    // Appends bytes read from the connection.
    void feed(std::string_view bytes);
    // The next complete command line. Lines that are empty once their trailing "\r" and "\n"
    // are removed are skipped without a result. After an error the reader stays in error.
    FtpReadResult next();
    // At the end of the stream: a last line without "\n" counts as a command; otherwise
    // FtpNeedMore, meaning the stream simply ended.
    FtpReadResult finish();
    // Bytes fed but not yet handed out as a line.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    FtpReadResult take_line(std::string_view line);

    std::string buffer_;
    std::size_t start_ = 0;
    std::optional<FtpLineError> failed_;
};

// The address and port of a PORT argument "h1,h2,h3,h4,p1,p2". Each field may carry white
// space around it and a plus sign; a field is at most 255.
struct FtpPortTarget {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
};
std::optional<FtpPortTarget> parse_port_argument(std::string_view argument);
// One field of a PORT argument, 0 to 255.
std::optional<std::uint8_t> parse_port_number(std::string_view field);

}  // namespace fl::tether
