/*
 * Checks how raw bytes from a control connection become commands, and how the six numbers of a
 * port argument become an address and a port. Tables of whole streams go through read_all, which
 * drains a fresh reader with next and turns to finish once no full line is left. Two further tests
 * call feed and next by hand, because there the points at which the bytes are split matter. The
 * port table calls its parser directly and shares nothing with the reader.
 */
#include "tether/ftp_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fl::tether {
namespace {

// Everything the reader hands out for a byte stream fed in one piece, written as text:
// "VERB|argument" for commands, "!TooLong" and so on for errors.
std::vector<std::string> read_all(std::string_view bytes, bool end_of_stream = true) {
    FtpCommandReader reader;
    reader.feed(bytes);
    std::vector<std::string> out;
    // The bound keeps a reader that never runs dry from hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        FtpReadResult result = reader.next();
        // Asked only after next has run out of full lines, so the unterminated "QUIT" in
        // "NOOP\r\nQUIT" comes out last. When finish has nothing either, the result is still
        // FtpNeedMore and the loop ends below.
        if (std::holds_alternative<FtpNeedMore>(result) && end_of_stream) result = reader.finish();
        if (auto* command = std::get_if<FtpCommand>(&result)) {
            out.push_back(command->verb + "|" + command->argument);
        } else if (auto* error = std::get_if<FtpLineError>(&result)) {
            out.push_back(*error == FtpLineError::TooLong ? "!TooLong" : *error == FtpLineError::NulByte ? "!Nul" : "!Utf8");
            // A NUL byte spoils one line and reading goes on with the next; after an overlong line
            // or invalid UTF-8 the stream is given up.
            if (*error != FtpLineError::NulByte) break;
        } else {
            break;
        }
    }
    return out;
}

struct ReaderCase {
    const char* name;
    // A std::string rather than a C string, since one case holds a NUL byte, which would cut a C
    // string short.
    std::string bytes;
    std::vector<std::string> expected;
};

class FtpCommandReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FtpCommandReaderCases, ReadsTheStream) { EXPECT_EQ(read_all(GetParam().bytes), GetParam().expected); }

// The limit counts the line end: "NOOP " is 5 bytes and CRLF 2, so kFtpMaxLineBytes - 7 letters
// fill it exactly and one more is refused. Without a newline, kFtpMaxLineBytes bytes are already
// too many, as even a bare "\n" would pass the limit. Trimming also takes the no-break space (C2
// A0), while upper-casing leaves the two bytes of "ö" alone.
INSTANTIATE_TEST_SUITE_P(
    Lines, FtpCommandReaderCases,
    ::testing::Values(
        ReaderCase{"crlf", "USER cam\r\nPASS secret\r\n", {"USER|cam", "PASS|secret"}},
        ReaderCase{"bare_lf_and_lower_case", "user cam\nnoop\n", {"USER|cam", "NOOP|"}},
        ReaderCase{"empty_and_cr_only_lines_skipped", "\r\n\n\r\r\r\nNOOP\r\n", {"NOOP|"}},
        ReaderCase{"leading_blank_gives_empty_verb", " NOOP\r\n", {"|NOOP"}},
        ReaderCase{"argument_trimmed_unicode_space", "CWD \t DCIM\xC2\xA0 \r\n", {"CWD|DCIM"}},
        ReaderCase{"argument_keeps_inner_blanks_and_case", "STOR My Photo.JPG\r\n", {"STOR|My Photo.JPG"}},
        ReaderCase{"only_ascii_letters_upper_cased", "st\xC3\xB6r x\r\n", {"ST\xC3\xB6R|x"}},
        ReaderCase{"last_line_without_newline", "NOOP\r\nQUIT", {"NOOP|", "QUIT|"}},
        ReaderCase{"nul_refused_then_goes_on", std::string{"CWD a\0b\r\nNOOP\r\n", 14}, {"!Nul", "NOOP|"}},
        ReaderCase{"invalid_utf8_ends", "CWD \xFF\r\nNOOP\r\n", {"!Utf8"}},
        ReaderCase{"line_at_limit_accepted", "NOOP " + std::string(kFtpMaxLineBytes - 7, 'a') + "\r\n",
                   {"NOOP|" + std::string(kFtpMaxLineBytes - 7, 'a')}},
        ReaderCase{"line_over_limit_refused", "NOOP " + std::string(kFtpMaxLineBytes - 6, 'a') + "\r\n", {"!TooLong"}},
        ReaderCase{"endless_line_refused_without_newline", std::string(kFtpMaxLineBytes, 'a'), {"!TooLong"}}),
    [](const auto& test_case) { return std::string{test_case.param.name}; });

TEST(FtpCommandReader, LinesSplitAcrossReadsAndLongSessionsStayBounded) {
    FtpCommandReader reader;
    std::vector<std::string> verbs;
    const std::string line = "NOOP\r\n";
    for (int i = 0; i < 10'000; ++i) {
        // One byte at a time: a command may arrive in any number of pieces.
        for (char c : line) {
            // The first five bytes of each line yield no command; the sixth, "\n", completes it.
            reader.feed(std::string_view{&c, 1});
            FtpReadResult result = reader.next();
            if (auto* command = std::get_if<FtpCommand>(&result)) verbs.push_back(command->verb);
        }
    }
    EXPECT_EQ(verbs.size(), 10'000U);
    // After 60,000 bytes nothing is held, so consumed lines are really dropped and a long session
    // cannot grow the buffer.
    EXPECT_EQ(reader.buffered(), 0U);
}

TEST(FtpCommandReader, WaitsForTheRestOfALine) {
    FtpCommandReader reader;
    reader.feed("US");
    EXPECT_TRUE(std::holds_alternative<FtpNeedMore>(reader.next()));
    reader.feed("ER cam\r\n");
    auto result = reader.next();
    ASSERT_TRUE(std::holds_alternative<FtpCommand>(result));
    EXPECT_EQ(std::get<FtpCommand>(result).argument, "cam");
    // The full line has been handed out, so the end of the stream must not produce an extra empty
    // command.
    EXPECT_TRUE(std::holds_alternative<FtpNeedMore>(reader.finish()));
}

struct PortCase {
    const char* argument;
    bool accepted;
    // Stays 0 in refused cases, where it is not compared.
    std::uint16_t port = 0;
};

class PortArgumentCases : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortArgumentCases, Parses) {
    const auto target = parse_port_argument(GetParam().argument);
    // Fatal on a mismatch, with the argument printed because the cases have no names.
    ASSERT_EQ(target.has_value(), GetParam().accepted) << GetParam().argument;
    if (target) {
        EXPECT_EQ(target->address, (std::array<std::uint8_t, 4>{192, 168, 1, 20}));
        EXPECT_EQ(target->port, GetParam().port);
    }
}

// The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000. Blanks
// around a number and a leading plus are accepted, but a lone plus, an empty field, a minus sign,
// trailing letters or a value above 255 refuse the whole argument. Length alone is no reason to
// refuse: 0000000000001 is 1, giving 1 * 256 + 1 = 257.
INSTANTIATE_TEST_SUITE_P(Arguments, PortArgumentCases,
                         ::testing::Values(PortCase{"192,168,1,20,195,80", true, 50000},
                                           PortCase{" 192 , 168,+1,20, 0 ,+21 ", true, 21},
                                           PortCase{"192,168,1,20,195", false}, PortCase{"192,168,1,20,195,80,1", false},
                                           PortCase{"192,168,1,20,256,80", false}, PortCase{"192,168,1,20,-1,80", false},
                                           PortCase{"192,168,1,20,,80", false}, PortCase{"192,168,1,20,1a,80", false},
                                           PortCase{"192,168,1,20,+,80", false}, PortCase{"", false},
                                           PortCase{"192,168,1,20,0000000000001,1", true, 257}));

}  // namespace
}  // namespace fl::tether
