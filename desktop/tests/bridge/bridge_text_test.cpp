#include "bridge/bridge_text.hpp"

#include <gtest/gtest.h>

namespace fl::bridge {
namespace {

struct LossyCase {
    std::string_view bytes;
    std::string_view text;
};

TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
    const LossyCase cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                      // truncated at the end
        {"\xE2\x82", "\xEF\xBF\xBD"},                  // one subpart, one replacement
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong: no valid lead
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"\x80", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << testing::PrintToString(std::string{c.bytes});
}

TEST(UnicodeSpace, TrimsAndSplitsOnEveryWhiteSpaceCharacter) {
    EXPECT_EQ(trim_unicode(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");
    EXPECT_EQ(trim_unicode("\xE2\x80\xA8"), "");
    // U+200B (zero width space) is not white space.
    EXPECT_EQ(trim_unicode("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");

    const auto words = leading_words("GET\xE2\x80\x83/v1/list\xC2\x85HTTP/1.1 extra", 2);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], "GET");
    EXPECT_EQ(words[1], "/v1/list");
    // A continuation byte pair that decodes like U+0085 out of context is not a separator.
    EXPECT_EQ(leading_words("\xC8\x82\x85z", 3).size(), 1u);
    EXPECT_TRUE(leading_words(" \t ", 2).empty());
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("Content-LENGTH\xC3\x89"), "content-length\xC3\x89");
    EXPECT_TRUE(contains_ascii_nocase("File Already Exists", "already exist"));
    EXPECT_FALSE(contains_ascii_nocase("exists", "already exist"));
}

}  // namespace
}  // namespace fl::bridge
