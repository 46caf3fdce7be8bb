// One storage listing entry read from JSON: names, sizes, folder marks and times.
#include "finder/listing_entry.hpp"

#include <gtest/gtest.h>

namespace fl::finder {
namespace {

using nlohmann::json;

struct EntryCase {
    const char* entry;  // JSON text
    std::optional<ListingEntry> read;
};

TEST(ListingEntry, ReadsEachRule) {
    const EntryCase cases[] = {
        // Names: trimmed; blank, ".", ".." and names with a slash or backslash are left out.
        {R"({"name":"  a b.jpg \t","size":3,"last_modified":"t"})", ListingEntry{"a b.jpg", 3, false, "t"}},
        {R"({"name":"\u00a0x\u3000"})", ListingEntry{"x", 0, false, "0"}},
        {R"({"name":"."})", std::nullopt},
        {R"({"name":".."})", std::nullopt},
        {R"({"name":" .. "})", std::nullopt},
        {R"({"name":"a/b"})", std::nullopt},
        {R"({"name":"a\\b"})", std::nullopt},
        {R"({"name":"   "})", std::nullopt},
        {R"({"name":7})", std::nullopt},
        {R"({"size":3})", std::nullopt},
        {R"(["name","x"])", std::nullopt},
        {R"("x")", std::nullopt},
        // Sizes: any integer within signed 64 bits, else 0.
        {R"({"name":"n","size":-5})", ListingEntry{"n", -5, false, "0"}},
        {R"({"name":"n","size":9223372036854775807})", ListingEntry{"n", 9223372036854775807, false, "0"}},
        {R"({"name":"n","size":9223372036854775808})", ListingEntry{"n", 0, false, "0"}},
        {R"({"name":"n","size":1.5})", ListingEntry{"n", 0, false, "0"}},
        {R"({"name":"n","size":"12"})", ListingEntry{"n", 0, false, "0"}},
        // Folders: size -1 whatever the mode; bit 31 or bit 14 of an integer or a mode text.
        {R"({"name":"d","size":-1,"mode":420})", ListingEntry{"d", -1, true, "0"}},
        {R"({"name":"d","mode":2147484141})", ListingEntry{"d", 0, true, "0"}},
        {R"({"name":"d","mode":16877})", ListingEntry{"d", 0, true, "0"}},
        {R"({"name":"d","mode":"40755"})", ListingEntry{"d", 0, true, "0"}},
        {R"({"name":"d","mode":" +40755 "})", ListingEntry{"d", 0, true, "0"}},
        {R"({"name":"d","mode":"2147484141"})", ListingEntry{"d", 0, true, "0"}},
        {R"({"name":"d","mode":"16877"})", ListingEntry{"d", 0, true, "0"}},
        {R"({"name":"d","mode":4294983680})", ListingEntry{"d", 0, true, "0"}},  // 1<<32 | 1<<14: low bits count
        {R"({"name":"f","mode":"644"})", ListingEntry{"f", 0, false, "0"}},
        {R"({"name":"f","mode":"100644"})", ListingEntry{"f", 0, false, "0"}},
        {R"({"name":"f","mode":33188})", ListingEntry{"f", 0, false, "0"}},
        {R"({"name":"f","mode":"++40755"})", ListingEntry{"f", 0, false, "0"}},
        {R"({"name":"f","mode":"99999999999"})", ListingEntry{"f", 0, false, "0"}},  // past 32 bits
        {R"({"name":"f","mode":-16384})", ListingEntry{"f", 0, false, "0"}},
        {R"({"name":"f","mode":16384.0})", ListingEntry{"f", 0, false, "0"}},
        {R"({"name":"f","mode":"dir"})", ListingEntry{"f", 0, false, "0"}},
        // Times: text unchanged, other JSON compact, missing "0".
        {R"({"name":"t","last_modified":1718000000})", ListingEntry{"t", 0, false, "1718000000"}},
        {R"({"name":"t","last_modified":" 2024-01-02T03:04:05Z "})", ListingEntry{"t", 0, false, " 2024-01-02T03:04:05Z "}},
        {R"({"name":"t","last_modified":{"s": 1}})", ListingEntry{"t", 0, false, R"({"s":1})"}},
        {R"({"name":"t","last_modified":null})", ListingEntry{"t", 0, false, "null"}},
    };
    for (const EntryCase& c : cases) {
        EXPECT_EQ(read_listing_entry(json::parse(c.entry)), c.read) << c.entry;
        // The streaming reader of listing texts reads every entry the same way.
        const auto streamed = read_listing_text(std::string{"[1,"} + c.entry + ",[{\"name\":\"no\"}]]");
        ASSERT_TRUE(streamed) << c.entry;
        EXPECT_EQ(*streamed, c.read ? std::vector{*c.read} : std::vector<ListingEntry>{}) << c.entry;
    }
}

TEST(ListingEntry, ListingTexts) {
    const auto nested = read_listing_text(
        R"([{"x":{"name":"inner"},"name":"a","last_modified":[1,{"b":[true,null]}]},{"name":"b","name":"c"},{}])");
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, (std::vector<ListingEntry>{{"a", 0, false, R"([1,{"b":[true,null]}])"}, {"c", 0, false, "0"}}));
    EXPECT_EQ(read_listing_text("[]"), std::vector<ListingEntry>{});
    for (const char* refused : {"", "{}", "\"x\"", "[", "[1,]", "[] []", "[\"\xff\"]"})
        EXPECT_EQ(read_listing_text(refused), std::nullopt) << refused;
}


// The text reader takes a fast path that must accept exactly what the JSON library accepts and
// read the same entries: texts where a parser could differ, each judged against the document.
TEST(ListingEntry, TextReaderAgreesWithTheLibrary) {
    using namespace std::string_literals;
    const std::string deep = std::string(3000, '[') + std::string(3000, ']');
    const std::string texts[] = {
        // Escapes: pairs, lone surrogates (in a name, a passed-over key and a passed-over value), NUL.
        R"([{"name":"\ud83d\ude00"}])", R"([{"name":"a\udc00"}])", R"([{"name":"a\ud800"}])",
        R"([{"x\udc00":1,"name":"a"}])", R"([{"name":"a","x":["\udfff"]}])", R"([{"name":"a\u0000b"}])",
        R"([{"na\u006de":"escaped key"}])", R"([{"name":"a\/b"}])",
        // Raw bytes: NUL after and inside the array, BOM, bad and overlong UTF-8, encoded surrogates.
        "[]\0 x"s, "[{\"name\":\"a\0b\"}]"s, "\xEF\xBB\xBF[{\"name\":\"bom\"}]", "[{\"name\":\"a\",\"x\":\"\xff\"}]",
        "[{\"name\":\"\xc0\xaf\"}]", "[{\"name\":\"\xed\xa0\x80\"}]", "[{\"name\":\"\xf4\x90\x80\x80\"}]",
        "[{\"name\":\"caf\xc3\xa9\"}]", "[{\"name\":\"a\tb\"}]",
        // Numbers: past the double range (kept and passed over), past 64 bits, negative zero, floats.
        R"([{"name":"a","x":1e400}])", R"([{"name":"a","size":1e400}])", R"([{"name":"a","x":1e-400}])",
        R"([{"name":"a","size":18446744073709551616}])", R"([{"name":"a","size":18446744073709551615}])",
        R"([{"name":"a","size":-9223372036854775809}])", R"([{"name":"a","size":-0,"mode":-0}])",
        R"([{"name":"a","last_modified":1.5e3}])", R"([{"name":"a","last_modified":-0.0}])",
        R"([{"name":"a","last_modified":123456789012345678901234567890}])", R"([{"name":"a","mode":1E5}])",
        R"([{"name":"a","x":01}])", R"([{"name":"a","x":1.}])", R"([{"name":"a","x":.5}])", R"([{"name":"a","x":-}])",
        // Structure: repeated and nested keys, deep nesting, the top value, extensions neither takes.
        R"([{"name":"a","name":{"b":[1,"c",null]},"last_modified":{"k":[{"k":2}],"k":3}}])",
        R"([{"name":"a","size":2,"size":"2"}])", "[" + deep + "]", R"([{"name":"a","last_modified":)" + deep + "}]",
        R"({"name":"a"})", R"("a")", "7", "", " ", "[] ", "\t[\n]\r\n", "[1,]", "[{\"name\":\"a\",}]", "[NaN]",
        "[// c\n]", "[{'name':'a'}]", "[{\"name\":\"a\"}]]", "[{\"name\" \"a\"}]",
    };
    for (const std::string& text : texts) {
        const json document = json::parse(text, nullptr, false);
        const auto read = read_listing_text(text);
        if (document.is_discarded() || !document.is_array()) {
            EXPECT_EQ(read, std::nullopt) << text;
        } else {
            ASSERT_TRUE(read) << text;
            EXPECT_EQ(*read, read_listing_entries(document)) << text;
        }
    }
}

}  // namespace
}  // namespace fl::finder
