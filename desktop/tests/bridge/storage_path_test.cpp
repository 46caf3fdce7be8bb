/*
 * Pins down how paths from requests become canonical paths under "/Storage", and which ones are
 * refused. A query string is searched for its path parameter, the value is percent-decoded, and
 * the result goes through the same normalization as a plain path. Refusals come back as text from
 * the normalization and as bad requests from the query reader.
 */
#include "bridge/storage_path.hpp"

#include <gtest/gtest.h>

namespace fl::bridge {
namespace {

struct PathCase {
    std::string_view input;
    std::string_view result;  // canonical path, or the refusal text
};

TEST(NormalizeStoragePath, CanonicalForms) {
    // Blank input means the root. Backslashes count as separators, and empty or "." segments
    // vanish. Dots are refused only as a whole ".." segment, so "..a" and "b.." are ordinary
    // names.
    const PathCase cases[] = {
        {"", "/Storage"},
        {"  \t ", "/Storage"},
        {"/Storage", "/Storage"},
        {"Storage/a/b", "/Storage/a/b"},
        {"//Storage//a/./b/", "/Storage/a/b"},
        {"\\Storage\\a\\b", "/Storage/a/b"},
        {"  /Storage/a  ", "/Storage/a"},
        {"/Storage/..a/b..", "/Storage/..a/b.."},
        {"/Storage/a b/caf\xC3\xA9", "/Storage/a b/caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto path = normalize_storage_path(c.input);
        ASSERT_TRUE(path) << c.input << ": " << path.error();
        EXPECT_EQ(*path, c.result) << c.input;
    }
}

TEST(NormalizeStoragePath, Refusals) {
    // ".." is refused even where the path would stay inside Storage, and also behind a backslash.
    // The length 12 is spelled out because a plain literal would end at its NUL and give the valid
    // "/Storage/a". The root's name is case-sensitive and must be a whole segment.
    const PathCase cases[] = {
        {"/Storage/a/../b", "Invalid path"},
        {"/Storage/..", "Invalid path"},
        {"/Storage/a/b\\..", "Invalid path"},
        {std::string_view{"/Storage/a\0b", 12}, "Invalid path"},
        {"/", "Path is outside Storage"},
        {"/storage", "Path is outside Storage"},
        {"/StorageX", "Path is outside Storage"},
        {"/Other/Storage", "Path is outside Storage"},
        {"/etc/passwd", "Path is outside Storage"},
    };
    for (const auto& c : cases) {
        auto path = normalize_storage_path(c.input);
        ASSERT_FALSE(path) << c.input << " gave " << *path;
        EXPECT_EQ(path.error(), c.result) << c.input;
    }
}

TEST(QueryStoragePath, ReadsTheLastPathParameter) {
    // A missing or empty parameter gives the root, and the last of several wins. The value runs
    // from the first "=", so a later "=" belongs to the path.
    const PathCase cases[] = {
        {"", "/Storage"},
        {"since=4", "/Storage"},
        {"path", "/Storage"},
        {"path=", "/Storage"},
        {"path=/Storage/A", "/Storage/A"},
        {"path=%2FStorage%2FA", "/Storage/A"},
        {"path=/Storage/a&path=/Storage/b", "/Storage/b"},
        {"x=1&path=/Storage/a%2Fb&y", "/Storage/a/b"},
        {"Path=/Storage/a", "/Storage"},        // keys are compared as they are
        {"pa%74h=/Storage/a", "/Storage"},      // and not decoded
        {"path=/Storage/a+b", "/Storage/a+b"},  // "+" is not a blank
        {"path=/Storage/a=b", "/Storage/a=b"},
    };
    for (const auto& c : cases) {
        auto path = query_storage_path(c.input);
        ASSERT_TRUE(path) << c.input << ": " << path.error().message;
        EXPECT_EQ(*path, c.result) << c.input;
    }
}

TEST(QueryStoragePath, RefusalsAreBadRequests) {
    // The value is decoded before it is checked, so an encoded ".." is refused like a plain one.
    auto outside = query_storage_path("path=/Storage/%2E%2E/x");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), BridgeError::bad_request("Invalid path"));
    EXPECT_EQ(query_storage_path("path=/tmp").error(), BridgeError::bad_request("Path is outside Storage"));
}

TEST(PercentDecode, Table) {
    // Incomplete or non-hex escapes stay as they are. In "%%41" the first "%" is kept and "%41"
    // becomes "A"; the resulting "%A" is not read again. Each byte that is not valid UTF-8 turns
    // into one replacement character.
    const PathCase cases[] = {
        {"a%20b", "a b"},
        {"%41%62%7a%7A", "Abzz"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%4g", "%4g"},
        {"%+1", "%+1"},
        {"%%41", "%A"},
        {"a+b", "a+b"},
        {"%C3%A9", "\xC3\xA9"},
        {"%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%00", std::string_view{"\0", 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.result) << c.input;
}

TEST(StoragePathName, LastSegment) {
    EXPECT_EQ(storage_path_name("/Storage"), "Storage");
    EXPECT_EQ(storage_path_name("/Storage/a/photo.jpg"), "photo.jpg");
    // The name is whatever follows the last slash, so a trailing slash gives an empty name.
    EXPECT_EQ(storage_path_name("/Storage/a/"), "");
    EXPECT_EQ(storage_path_name("plain"), "plain");
}

}  // namespace
}  // namespace fl::bridge
