#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace fl::platform {
namespace {

TEST(Utf8, Validity) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x80\x99", true},          // U+2019
        {"\xf0\x9f\x93\xb7", true},      // a four-byte character
        {"\xc3", false},                 // cut short
        {"\xc0\xaf", false},             // overlong '/'
        {"\xed\xa0\x80", false},         // surrogate
        {"\xf4\x90\x80\x80", false},     // past U+10FFFF
        {"\xff", false},
        {"a\x80", false},                // stray continuation byte
        // ASCII is passed over 8 bytes at a time: faults after, inside and across such words.
        {"12345678\xff", false},
        {"1234567\xc3\xa9", true},
        {"12345678abcdefg\xc3", false},
        {"1234\xed\xa0\x80" "5678abcdefgh", false},
        {"12345678abcdefgh\xe2\x80\x99ijklmnop", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
    EXPECT_EQ(utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 4), "ab\xc3\xa9");
    EXPECT_EQ(utf8_prefix("\xf0\x9f\x93\xb7z", 3), "");
}

}  // namespace
}  // namespace fl::platform
