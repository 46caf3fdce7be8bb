#include "shares/reply_text.hpp"

#include <gtest/gtest.h>

namespace fl::shares {
namespace {

TEST(ReplyText, KeepsOnlyPlainHeaderValues) {
    EXPECT_EQ(plain_header_value(" \tabc123 "), "abc123");
    EXPECT_EQ(plain_header_value("a\tb"), "a\tb");
    EXPECT_EQ(plain_header_value(""), "");
    for (const char* value : {"a\x01", "a\x7f", "caf\xc3\xa9", "caf\xe9", "a\rb"}) EXPECT_FALSE(plain_header_value(value)) << value;
}

TEST(ReplyText, ReadsTheCharsetParameter) {
    struct Case {
        const char* content_type;
        const char* charset;
    };
    const Case cases[] = {
        {"", "utf-8"},
        {"application/json", "utf-8"},
        {"text/plain; charset=ISO-8859-1", "iso-8859-1"},
        {"text/plain;format=flowed; Charset=\"windows-1252\"", "windows-1252"},
        {"text/plain; charset=", "utf-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_charset(c.content_type), c.charset) << c.content_type;
}

TEST(ReplyText, DecodesByCharsetAndRefusesWhatDoesNotDecode) {
    EXPECT_EQ(decode_body("caf\xe9", "iso-8859-1"), "caf\xc3\xa9");
    EXPECT_EQ(decode_body("caf\xc3\xa9", "utf-8"), "caf\xc3\xa9");
    EXPECT_EQ(decode_body("", "utf-8"), "");
    const std::string long_latin1(10'000, '\xe9');
    EXPECT_EQ(decode_body(long_latin1, "latin1")->size(), 20'000U);
    EXPECT_FALSE(decode_body("caf\xe9", "utf-8"));
    EXPECT_FALSE(decode_body("\xc3", "utf-8"));
    EXPECT_FALSE(decode_body("\xfa\x84\x84\x84\x84", "utf-8"));  // a five-byte form
    EXPECT_FALSE(decode_body("\xc0\xaf", "utf-8"));              // an overlong "/"
    EXPECT_FALSE(decode_body("abc", "no-such-charset"));
    EXPECT_FALSE(decode_body("abc", "ascii//TRANSLIT"));
}

}  // namespace
}  // namespace fl::shares
