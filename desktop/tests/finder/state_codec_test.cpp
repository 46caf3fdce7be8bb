// The state files as bytes: what each reader accepts, what it refuses whole, and the exact
// text the writers produce.
#include "finder/state_codec.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace fl::finder {
namespace {

// A depth of 3 gives [[[]]], so the count includes the innermost, empty array.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A presence value with an unknown field holding this many levels of arrays.
std::string presence_with_depth(std::size_t total) {
    // {"p":{"state":"downloaded","x":[[...]]}}: the array starts at level 3.
    return R"({"/Storage/p":{"state":"downloaded","x":)" + nested_arrays(total - 2) + "}}";
}

// The bytes are a whole file in most tests, but a single "path":value member in the watch tests,
// which wrap it in braces themselves.
struct Malformed {
    const char* what;
    std::string bytes;
};

// Inputs every reader must read as empty, whatever its shape.
std::vector<Malformed> malformed_for_all() {
    return {
        {"empty file", ""},
        {"blank file", " \n\t "},
        {"truncated object", R"({"/Storage/a":"keep")"},
        {"truncated array", R"(["/Storage/a")"},
        {"trailing second value", R"({} {})"},
        {"trailing garbage", R"([] x)"},
        {"not JSON", "keep"},
        {"top-level number", "1"},
        {"deep nesting", nested_arrays(129)},
    };
}

// Readers report no error: a file that can't be parsed gives the same empty result as one with no
// entries. The cut-off and trailing-garbage inputs begin with valid content, so a reader that kept
// what it had parsed so far would fail here.
TEST(StateReaders, MalformedFilesReadAsEmpty) {
    for (const auto& [what, bytes] : malformed_for_all()) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(decode_pins(bytes).empty());
        EXPECT_TRUE(decode_watches(bytes).empty());
        EXPECT_TRUE(decode_presence(bytes).empty());
        EXPECT_TRUE(decode_path_array(bytes).empty());
        EXPECT_TRUE(decode_listings(bytes).empty());
    }
}

// One value of the wrong type discards the whole file, including entries that were fine. In the
// "number policy" input, /Storage/a is valid, yet nothing is loaded because /Storage/b holds a
// number.
TEST(StateReaders, WrongShapesReadAsEmpty) {
    const std::vector<Malformed> pins = {{"array", R"(["keep"])"},
                                         {"number policy", R"({"/Storage/a":"keep","/Storage/b":1})"},
                                         {"object policy", R"({"/Storage/a":{}})"}};
    for (const auto& [what, bytes] : pins) EXPECT_TRUE(decode_pins(bytes).empty()) << what;

    const std::vector<Malformed> arrays = {{"number element", "[1]"},
                                           {"mixed", R"(["/Storage/a",null])"},
                                           {"nested array", R"([["/Storage/a"]])"},
                                           {"object", R"({"/Storage/a":"x"})"}};
    for (const auto& [what, bytes] : arrays) EXPECT_TRUE(decode_path_array(bytes).empty()) << what;

    const std::vector<Malformed> listings = {{"string listing", R"({"/Storage/a":"1:2"})"},
                                             {"number version", R"({"/Storage/a":{"/Storage/a/x":12}})"},
                                             {"listing too deep", R"({"/Storage/a":{"/Storage/a/x":{}}})"}};
    for (const auto& [what, bytes] : listings) EXPECT_TRUE(decode_listings(bytes).empty()) << what;
}

TEST(StateReaders, ValidFilesLoad) {
    // Policies are checked for being strings, not for a known name, so "other" is loaded as it
    // stands. Whitespace around the object is accepted.
    EXPECT_EQ(decode_pins(" {\"/Storage/b\":\"lazy\",\"/Storage/a\":\"keep\",\"/Storage/c\":\"other\"}\r\n"),
              (Pins{{"/Storage/a", "keep"}, {"/Storage/b", "lazy"}, {"/Storage/c", "other"}}));
    EXPECT_EQ(decode_pins(R"({"/Storage/a":"keep","/Storage/a":"lazy"})"), (Pins{{"/Storage/a", "lazy"}}));
    // The result is a set, so the repeated /Storage/b collapses and the order in the file is lost.
    EXPECT_EQ(decode_path_array(R"(["/Storage/b","/Storage/a","/Storage/b"])"), (PathSet{"/Storage/a", "/Storage/b"}));
    EXPECT_EQ(decode_listings(R"({"/Storage/a":{"/Storage/a/y":"2:2","/Storage/a/x":"1:1"},"/Storage/e":{}})"),
              (Listings{{"/Storage/a", {{"/Storage/a/x", "1:1"}, {"/Storage/a/y", "2:2"}}}, {"/Storage/e", {}}}));
    // A folder that appears twice keeps its second listing alone; the two are not merged, so
    // /Storage/a/x is gone.
    EXPECT_EQ(decode_listings(R"({"/Storage/a":{"/Storage/a/x":"1:1"},"/Storage/a":{"/Storage/a/y":"2:2"}})"),
              (Listings{{"/Storage/a", {{"/Storage/a/y", "2:2"}}}}));
    EXPECT_EQ(decode_path_array(nested_arrays(1)), PathSet{});
}

// Path arrays of plain text take a quick path; everything at its edges must read exactly as
// the general reader reads it.
TEST(StateReaders, PathArraysReadTheSameOnEitherPath) {
    const std::vector<std::pair<std::string, PathSet>> cases = {
        {"[]", {}},
        {" \r\n[ \t]\n", {}},
        {"[ \"/Storage/b\" ,\n\"/Storage/a\" ] ", {"/Storage/a", "/Storage/b"}},
        {R"([""])", {""}},
        {R"(["/Storage/a\"b","/Storage/c"])", {"/Storage/a\"b", "/Storage/c"}},
        {R"(["/Storage/\u00e9t\u00e9"])", {"/Storage/\xc3\xa9t\xc3\xa9"}},
        {"[\"/Storage/\xc3\xa9t\xc3\xa9\",\"/Storage/a\"]", {"/Storage/\xc3\xa9t\xc3\xa9", "/Storage/a"}},
        {"[\"/Storage/\x7f\"]", {"/Storage/\x7f"}},
        {"[\"/Storage/\xff\"]", {}},          // not UTF-8
        {"[\"/Storage/a\tb\"]", {}},          // a control character unescaped
        {R"(["/Storage/a",])", {}},
        {R"(["/Storage/a" "/Storage/b"])", {}},
        {R"([,"/Storage/a"])", {}},
        {R"(["/Storage/a"]])", {}},
        {R"(["/Storage/a)", {}},
        {R"(["/Storage/a",)", {}},
    };
    for (const auto& [bytes, paths] : cases) EXPECT_EQ(decode_path_array(bytes), paths) << bytes;
}

TEST(StateReaders, NestingLimitIsExactly128Levels) {
    // Two objects surround the arrays, so a total of 128 means 126 nested arrays and still loads.
    // One array more makes 129 and the file is refused, although the field holding the arrays is
    // unknown and its value is not kept.
    const PresenceMap at_limit = decode_presence(presence_with_depth(128));
    EXPECT_EQ(at_limit.size(), 1u);
    EXPECT_TRUE(decode_presence(presence_with_depth(129)).empty());
    // Far past the limit: refused without building (or recursing into) anything.
    EXPECT_TRUE(decode_presence(presence_with_depth(1'000'000)).empty());
}

TEST(WatchReader, ReadsWatchesWithDefaults) {
    // The first watch sets each field and adds an unknown one, which is ignored. The second gives
    // just seconds and until, so the others take their defaults: started 0, nested true, and both
    // relay texts empty.
    const Watches watches = decode_watches(
        R"({"/Storage/A":{"seconds":3600,"until":1700003600,"started":1700000000,"nested":false,"relay":"copy",)"
        R"("relay_folder":"/Users/me/In","extra":{"deep":[1,2]}},"/Storage/B":{"seconds":0,"until":0}})");
    ASSERT_EQ(watches.size(), 2u);
    EXPECT_EQ(watches.at("/Storage/A"), (WatchSpan{3600, 1700003600, 1700000000, false, "copy", "/Users/me/In"}));
    EXPECT_EQ(watches.at("/Storage/B"), (WatchSpan{0, 0, 0, true, "", ""}));
}

// Watches are strict where presence is lenient: a missing required field, a wrong type or a
// repeated key inside a watch discards the valid watch beside it too. The number
// 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit field can hold.
TEST(WatchReader, OneBadWatchEmptiesTheFile) {
    const std::string good = R"("/Storage/ok":{"seconds":1,"until":2})";
    const std::vector<Malformed> cases = {
        {"missing until", R"("/Storage/A":{"seconds":1})"},
        {"missing seconds", R"("/Storage/A":{"until":1})"},
        {"negative seconds", R"("/Storage/A":{"seconds":-1,"until":0})"},
        {"fractional until", R"("/Storage/A":{"seconds":1,"until":1.5})"},
        {"until past 64 bits", R"("/Storage/A":{"seconds":1,"until":18446744073709551616})"},
        {"string started", R"("/Storage/A":{"seconds":1,"until":0,"started":"0"})"},
        {"number nested", R"("/Storage/A":{"seconds":1,"until":0,"nested":1})"},
        {"null relay", R"("/Storage/A":{"seconds":1,"until":0,"relay":null})"},
        {"object relay_folder", R"("/Storage/A":{"seconds":1,"until":0,"relay_folder":{}})"},
        {"watch not an object", R"("/Storage/A":[1,2])"},
        {"watch a number", R"("/Storage/A":3)"},
        {"duplicate known key", R"("/Storage/A":{"seconds":1,"until":0,"seconds":1})"},
        {"duplicate unknown key", R"("/Storage/A":{"seconds":1,"until":0,"x":1,"x":1})"},
        {"unknown key nested past the limit", R"("/Storage/A":{"seconds":1,"until":0,"x":)" + nested_arrays(127) + "}"},
    };
    // The good watch loads alone, which shows that the empty results below are caused by the watch
    // added to it.
    EXPECT_EQ(decode_watches("{" + good + "}").size(), 1u);
    // The file object and the watch object use two levels, so 126 arrays reach the limit of 128
    // and both watches load. The last case above has 127 arrays, making 129.
    EXPECT_EQ(
        decode_watches("{" + good + R"(,"/Storage/B":{"seconds":1,"until":0,"x":)" + nested_arrays(126) + "}}").size(),
        2u);
    for (const auto& [what, watch] : cases) {
        EXPECT_TRUE(decode_watches("{" + good + "," + watch + "}").empty()) << what;
    }
}

// Repeating a folder is allowed and the later watch replaces the earlier one, unlike repeating a
// key inside one watch, which empties the file.
TEST(WatchReader, RepeatedFolderKeepsItsLastWatch) {
    const Watches watches =
        decode_watches(R"({"/Storage/A":{"seconds":1,"until":1},"/Storage/A":{"seconds":2,"until":2}})");
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches.at("/Storage/A").seconds, 2u);
}

// A repeated key: the last value counts, but every value must have the file's shape, since
// a file holding a malformed value was not written by us.
TEST(StateReaders, RepeatedKeysLastValueCountsEveryValueChecked) {
    EXPECT_EQ(decode_pins(R"({"/Storage/a":"lazy","/Storage/a":"keep"})").at("/Storage/a"), "keep");
    // The number is overwritten by a valid "keep" later on, but it still empties the file.
    // Checking just the final value of each key would let this through.
    EXPECT_TRUE(decode_pins(R"({"/Storage/a":1,"/Storage/a":"keep"})").empty());

    const Listings listings = decode_listings(R"({"/Storage/A":{"/Storage/A/x":"1:1"},"/Storage/A":{"/Storage/A/y":"2:2"}})");
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings.at("/Storage/A"), (FolderListing{{"/Storage/A/y", "2:2"}}));
    EXPECT_TRUE(decode_listings(R"({"/Storage/A":{"/Storage/A/x":{}},"/Storage/A":{"/Storage/A/y":"2:2"}})").empty());
}

// Presence is read leniently: an unusable entry is left out and the rest of the file stays. An
// entry needs a state that is a string; a version or time of the wrong type falls back to its
// default instead of costing the entry.
TEST(PresenceReader, DecodesEntryByEntry) {
    struct Case {
        const char* what;
        std::string entry;
        std::optional<PresenceEntry> loaded;
    };
    // An entry in state "downloading" is not loaded even when it is complete. A time must be a
    // non-negative integer, so both -1 and 1.0 become 0. When the state is repeated, the second
    // value 7 replaces "uploading", which leaves no usable state.
    const std::vector<Case> cases = {
        {"full entry", R"({"at":5,"state":"downloaded","version":"1:2"})", PresenceEntry{"downloaded", "1:2", 5}},
        {"only a state", R"({"state":"downloaded"})", PresenceEntry{"downloaded", "", 0}},
        {"downloading is dropped", R"({"at":5,"state":"downloading","version":"1:2"})", std::nullopt},
        {"number value", "7", std::nullopt},
        {"array value", R"(["downloaded"])", std::nullopt},
        {"no state", R"({"version":"1:2"})", std::nullopt},
        {"state of another type", R"({"state":{"x":1}})", std::nullopt},
        {"wrong version and at", R"({"at":-1,"state":"uploading","version":3})", PresenceEntry{"uploading", "", 0}},
        {"fractional at", R"({"at":1.0,"state":"uploading"})", PresenceEntry{"uploading", "", 0}},
        {"last state counts", R"({"state":"uploading","state":7})", std::nullopt},
        {"unknown nested field", R"({"state":"upload-failed","more":{"a":[{}]}})",
         PresenceEntry{"upload-failed", "", 0}},
    };
    for (const auto& [what, entry, loaded] : cases) {
        SCOPED_TRACE(what);
        // A valid entry sits before the one under test, so each case also shows that a bad
        // neighbour does not remove it.
        const PresenceMap presence =
            decode_presence(R"({"/Storage/a":{"state":"downloaded"},"/Storage/b":)" + entry + "}");
        EXPECT_EQ(presence.count("/Storage/a"), 1u) << "the other entries stay";
        if (loaded) {
            ASSERT_EQ(presence.count("/Storage/b"), 1u);
            EXPECT_EQ(presence.at("/Storage/b"), *loaded);
        } else {
            EXPECT_EQ(presence.count("/Storage/b"), 0u);
        }
    }
}

TEST(PresenceReader, RepeatedPathKeepsTheLaterValue) {
    EXPECT_EQ(decode_presence(R"({"/Storage/a":{"state":"uploading"},"/Storage/a":{"state":"downloaded"}})")
                  .at("/Storage/a")
                  .state,
              "downloaded");
    // The later value wins even when it is unusable: the number 1 replaces the valid entry and is
    // then dropped, so nothing is left for the path.
    EXPECT_TRUE(decode_presence(R"({"/Storage/a":{"state":"uploading"},"/Storage/a":1})").empty());
    EXPECT_TRUE(decode_presence(R"(["/Storage/a"])").empty());
}

// Keys are written in sorted order without spaces, so equal state gives equal bytes whatever order
// it was built in. For a watch this differs from the field order of the struct: {60, 160, 100} is
// seconds, until and started, but the text puts started before until.
TEST(StateWriters, WriteExactCompactText) {
    EXPECT_EQ(encode_pins({{"/Storage/b", "lazy"}, {"/Storage/a", "keep"}}),
              R"({"/Storage/a":"keep","/Storage/b":"lazy"})");
    EXPECT_EQ(
        encode_watches({{"/Storage/A", WatchSpan{60, 160, 100, false, "move", "/tmp/x"}}}),
        R"({"/Storage/A":{"nested":false,"relay":"move","relay_folder":"/tmp/x","seconds":60,"started":100,"until":160}})");
    EXPECT_EQ(encode_presence({{"/Storage/a", PresenceEntry{"downloaded", "1:2", 9}}}),
              R"({"/Storage/a":{"at":9,"state":"downloaded","version":"1:2"}})");
    EXPECT_EQ(encode_path_array({"/Storage/b", "/Storage/a"}), R"(["/Storage/a","/Storage/b"])");
    EXPECT_EQ(encode_listings({{"/Storage/a", {{"/Storage/a/x", "1:1"}}}, {"/Storage/b", {}}}),
              R"({"/Storage/a":{"/Storage/a/x":"1:1"},"/Storage/b":{}})");
    // Empty state is written as a valid empty container, not as an empty text.
    EXPECT_EQ(encode_pins({}), "{}");
    EXPECT_EQ(encode_path_array({}), "[]");
}

// Each text is used as both key and value, so escaping is checked in both places. The result must
// match the library's own dump byte for byte and read back to the same text.
TEST(StateWriters, EscapeTextsAsTheJsonLibraryDoes) {
    // The explicit length of 10 keeps the text after the NUL byte; built from the literal alone,
    // the string would end after its first four characters.
    const std::vector<std::string> texts = {
        "plain",
        "quote \" and backslash \\",
        std::string("nul \0 byte", 10),
        "\b\f\n\r\t",
        "\x01\x1f\x7f",
        "caf\xc3\xa9 \xe2\x80\x99 \xf0\x9f\x93\xb7",
        "/Storage/a b/c",
        "",
    };
    for (const std::string& text : texts) {
        nlohmann::json expected = nlohmann::json::object();
        expected[text] = text;
        EXPECT_EQ(encode_pins({{text, text}}), expected.dump()) << text;
        EXPECT_EQ(decode_pins(*encode_pins({{text, text}})), (Pins{{text, text}}));
    }
}

// A writer gives no result at all rather than dropping or replacing the bad bytes. ff cannot occur
// in UTF-8, c3 opens a two-byte sequence that never finishes, and ed a0 80 encodes a surrogate,
// which UTF-8 forbids. The three lines cover a key, an array element and a field inside an entry.
TEST(StateWriters, RefuseTextThatIsNotUtf8) {
    EXPECT_FALSE(encode_pins({{"/Storage/\xff", "keep"}}));
    EXPECT_FALSE(encode_path_array({"/Storage/\xc3"}));
    EXPECT_FALSE(encode_presence({{"/Storage/a", PresenceEntry{"downloaded", "\xed\xa0\x80", 0}}}));
}

}  // namespace
}  // namespace fl::finder
