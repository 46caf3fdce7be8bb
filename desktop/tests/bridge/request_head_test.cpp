/*
 * Checks how the bytes of an HTTP request become a BridgeRequest. RequestHeadReader collects reads
 * until the blank line, keeps what follows as the rest, and fails when the peer closes early or
 * the head grows too large. parse_request_head then splits a complete head into method, path,
 * query and headers. The parser is lenient and has no error result: missing or odd parts get
 * defaults, and an unreadable content length counts as 0.
 */
#include "bridge/request_head.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace fl::bridge {
namespace {

using Status = RequestHeadReader::Status;

// One request head and the three parts expected from its first line. The views point at string
// literals, which live as long as the program.
struct LineCase {
    std::string_view head;
    std::string_view method;
    std::string_view path;
    std::string_view query;
};

TEST(ParseRequestHead, RequestLine) {
    // Words are split at runs of white space, with U+00A0 and U+3000 counted as such, and words
    // after the second are ignored. A missing path is "/". The first "?" ends the path, so
    // "/a?b?c=d" gives "/a" and "b?c=d". Percent escapes in the query stay as they are, and the
    // lone byte E9, which is not UTF-8, becomes U+FFFD.
    const LineCase cases[] = {
        {"GET /v1/list?path=%2FStorage HTTP/1.1\r\n\r\n", "GET", "/v1/list", "path=%2FStorage"},
        {"get /v1/download HTTP/1.1\r\n\r\n", "get", "/v1/download", ""},
        {"GET\r\n\r\n", "GET", "/", ""},
        {"\r\n\r\n", "", "/", ""},
        {"  POST \t /v1/move   HTTP/1.1 more words\r\n\r\n", "POST", "/v1/move", ""},
        {"GET\xC2\xA0/v1/anchor\xE3\x80\x80HTTP/1.1\r\n\r\n", "GET", "/v1/anchor", ""},
        {"GET /a?b?c=d\r\n\r\n", "GET", "/a", "b?c=d"},
        {"GET /a?\r\n\r\n", "GET", "/a", ""},
        {"GET /caf\xE9 HTTP/1.1\r\n\r\n", "GET", "/caf\xEF\xBF\xBD", ""},
    };
    for (const auto& c : cases) {
        const BridgeRequest request = parse_request_head(c.head);
        EXPECT_EQ(request.method, c.method) << c.head;
        EXPECT_EQ(request.path, c.path) << c.head;
        EXPECT_EQ(request.query, c.query) << c.head;
    }
}

TEST(ParseRequestHead, Headers) {
    const BridgeRequest request = parse_request_head(
        "POST /v1/move HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n"
        "  X-Name  :  spaced value \t\r\n"
        "no colon here\r\n"
        "Authorization: Bearer one\r\n"
        "AUTHORIZATION: Bearer two\r\n"
        "X-Colon: a:b:c\r\n"
        "X-Empty:\r\n"
        "\r\n");
    // Names are trimmed and put in lower case, values are trimmed, and a line without a colon is
    // skipped. The first colon splits, so "a:b:c" stays whole, and the later of two equal names
    // wins.
    const BridgeHeaders expected{
        {"authorization", "Bearer two"}, {"host", "127.0.0.1"}, {"x-colon", "a:b:c"},
        {"x-empty", ""},                 {"x-name", "spaced value"},
    };
    EXPECT_EQ(request.headers, expected);
    // The stored name is lower case, yet a capitalised one finds it.
    EXPECT_EQ(header_value(request.headers, "Authorization"), "Bearer two");
    // A missing header reads the same as one with an empty value, such as x-empty above.
    EXPECT_EQ(header_value(request.headers, "missing"), "");
    EXPECT_TRUE(request.body.empty());
    EXPECT_FALSE(request.upload_file);
}

TEST(ParseContentLength, Table) {
    // One leading plus is allowed and anything else that is not a digit makes the whole value 0.
    // The largest 64-bit number is still read; one more gives 0 and neither wraps round nor stops
    // at the maximum.
    const std::pair<std::string_view, std::uint64_t> cases[] = {
        {"12", 12},
        {"+12", 12},
        {"0", 0},
        {"007", 7},
        {"", 0},
        {"+", 0},
        {"-12", 0},
        {"12a", 0},
        {"1 2", 0},
        {"++1", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& [value, length] : cases) EXPECT_EQ(parse_content_length(value), length) << value;
    EXPECT_EQ(content_length(BridgeHeaders{}), 0u);
}

TEST(RequestHeadReader, CompletesAtTheBlankLineAndKeepsTheRest) {
    RequestHeadReader reader;
    EXPECT_EQ(reader.feed("GET / HTTP/1.1\r\nHost: x\r\n"), Status::NeedMore);
    // The blank line is cut between its last two bytes, so the reader has to find it across three
    // reads.
    EXPECT_EQ(reader.feed("\r"), Status::NeedMore);
    EXPECT_EQ(reader.feed("\nbody"), Status::Complete);
    EXPECT_EQ(reader.head(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(reader.rest(), "body");
    // Bytes fed after completion no longer touch the head. They join the rest, where the start of
    // the body already is.
    EXPECT_EQ(reader.feed("more"), Status::Complete);
    EXPECT_EQ(reader.rest(), "bodymore");
    EXPECT_EQ(reader.finish(), Status::Complete);
}

TEST(RequestHeadReader, PeerClosingEarlyIsAnEmptyRequest) {
    RequestHeadReader reader;
    reader.feed("GET /v1/list HTTP/1.1\r\n");
    // Closing turns a reader that still needs more into a failed one. For a completed reader, as
    // above, finish changes nothing.
    EXPECT_EQ(reader.finish(), Status::Failed);
    EXPECT_EQ(reader.error(), HeadError::EndedEarly);
    EXPECT_EQ(head_error_text(reader.error()), "Empty request");
    RequestHeadReader silent;
    EXPECT_EQ(silent.finish(), Status::Failed);
}

TEST(RequestHeadReader, SizeLimitIsTestedAfterEachRead) {
    const std::string filler(kMaxHeadBytes, 'a');
    {
        RequestHeadReader reader;
        EXPECT_EQ(reader.feed(filler), Status::NeedMore);  // exactly the limit is still fine
        EXPECT_EQ(reader.feed("a"), Status::Failed);
        EXPECT_EQ(head_error_text(reader.error()), "Request headers are too large");
    }
    {
        // The blank line came within the bytes of the read that passed the limit.
        RequestHeadReader reader;
        EXPECT_EQ(reader.feed(filler.substr(0, kMaxHeadBytes - 10)), Status::NeedMore);
        EXPECT_EQ(reader.feed(std::string(20, 'b') + "\r\n\r\n"), Status::Complete);
        // kMaxHeadBytes - 10 bytes, then 20 more and the 4 of the blank line, make 14 above the
        // limit. The head is accepted because a blank line found in a read counts before the size
        // does.
        EXPECT_EQ(reader.head().size(), kMaxHeadBytes + 14);
    }
}

// The outcome of reading a request does not depend on how its bytes were cut into reads (of
// at most 4,096 bytes, as the connection reads), as long as the blank line, if any, lies
// within the limit: only there does the size-limit rule make reads matter.
TEST(RequestHeadReader, OutcomeDoesNotDependOnHowBytesAreSplit) {
    // A fixed seed, so that a failing round can be run again with the same cuts.
    std::mt19937 random{20261221};
    // Long enough to need 15 reads of 4,096 bytes, so a valid head is also pieced together from
    // many full reads.
    const std::string big_header = "X-Big: " + std::string(60'000, 'v') + "\r\n";
    std::string near_misses;
    while (near_misses.size() <= kMaxHeadBytes + 4096) near_misses += "\r\n\rx\r\r\n";
    const std::string inputs[] = {
        "GET /v1/anchor HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n",
        "POST /v1/move HTTP/1.1\r\nContent-Length: 4\r\n\r\n{\"a\"",
        "GET / HTTP/1.1\r\n" + big_header + "\r\nrest",
        "GET / HTTP/1.1\r\n\n\r\r\n\r\r\n\n\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\n",                    // never complete
        std::string(kMaxHeadBytes + 10'000, 'z'),           // too large
        near_misses,                                        // too large, no terminator
    };
    for (const auto& input : inputs) {
        RequestHeadReader whole;
        for (std::size_t at = 0; at < input.size(); at += 4096) whole.feed(std::string_view{input}.substr(at, 4096));
        whole.finish();
        for (int round = 0; round < 40; ++round) {
            RequestHeadReader split;
            // The first 20 rounds cut pieces of 1 to 8 bytes, which often split the four-byte
            // blank line. The other 20 use pieces up to the size of a real read.
            std::uniform_int_distribution<std::size_t> length(1, round < 20 ? 8 : 4096);
            for (std::size_t at = 0; at < input.size() && split.status() == Status::NeedMore;) {
                const std::size_t n = std::min(length(random), input.size() - at);
                split.feed(std::string_view{input}.substr(at, n));
                at += n;
            }
            // The reference reader was finished as well. Without this call an input that never
            // completes would be NeedMore here and Failed there.
            split.finish();
            ASSERT_EQ(split.status(), whole.status()) << "round " << round;
            ASSERT_EQ(split.error(), whole.error());
            if (whole.status() == Status::Complete) {
                // The rest is not compared: this loop stops feeding at completion, while the
                // reference reader was given the whole input.
                ASSERT_EQ(split.head(), whole.head());
            }
        }
    }
}

}  // namespace
}  // namespace fl::bridge
