// Policy from pins, what a pin keeps, presence by version and age, and the root record.
#include "finder/availability.hpp"
#include "finder/state_codec.hpp"
#include "finder/state_files.hpp"

#include "finder_fixture.hpp"

#include <gtest/gtest.h>

namespace fl::finder {
namespace {

// Table tests pin down how a path, the pins, the watches and a stored presence entry decide what
// the drive reports for an item. The deciding functions take everything as arguments, even the
// current time, so their cases need no fixture. The nearest pin at or above a path gives its
// policy, and presence holds only while the version matches and, for a download, while the mark is
// recent. The later tests cover the root record built from the pins, and the clock-stamped write
// that produces presence entries.
TEST(StoragePaths, ParentOfAPath) {
    // The root is its own parent, so a walk upwards has to stop when the path no longer changes.
    // Text without a usable parent, even the empty string, also gives the root.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"/Storage/a/b", "/Storage/a"}, {"/Storage/a", "/Storage"}, {"/Storage", "/Storage"},
        {"Storage", "/Storage"},        {"", "/Storage"},           {"/Storage/a b/c.jpg", "/Storage/a b"},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(parent_storage_path(path), parent) << path;
}

TEST(StoragePaths, InsideFolder) {
    struct Case {
        std::string_view path;
        Depth depth;
        bool inside;
    };
    // A folder is not inside itself. "/Storage/AB/x" begins with the text "/Storage/A" but is a
    // sibling's child, so the match must end at a slash.
    const std::vector<Case> cases = {
        {"/Storage/A", Depth::Nested, false},    {"/Storage/A/x", Depth::DirectChildren, true},
        {"/Storage/A/s/y", Depth::Nested, true}, {"/Storage/A/s/y", Depth::DirectChildren, false},
        {"/Storage/AB/x", Depth::Nested, false}, {"/Storage/B", Depth::Nested, false},
    };
    for (const auto& [path, depth, inside] : cases) EXPECT_EQ(inside_folder("/Storage/A", path, depth), inside) << path;
}

TEST(Policy, NearestPinWins) {
    struct Case {
        Pins pins;
        std::string_view path;
        std::string_view policy;
    };
    const Pins a_keep = {{"/Storage/A", "keep"}};
    const Pins nested = {{"/Storage/A", "keep"}, {"/Storage/A/B", "lazy"}};
    // "/Storage/A/B/c" lies under both nested pins and takes "lazy" from the longer one, while
    // "/Storage/A/C/c" only meets the outer "keep". Policy text passes through unchanged, as
    // "custom" shows.
    const std::vector<Case> cases = {
        {a_keep, "/Storage/A/x/y.jpg", "keep"},
        {a_keep, "/Storage/A", "keep"},
        {a_keep, "/Storage/B", "lazy"},
        {a_keep, "/Storage/AB/x", "lazy"},
        {nested, "/Storage/A/B/c", "lazy"},
        {nested, "/Storage/A/C/c", "keep"},
        {{}, "/Storage", "lazy"},
        {{{"/Storage", "keep"}}, "/Storage/deep/down", "keep"},
        {{{"/Storage/x", "custom"}}, "/Storage/x/y", "custom"},
    };
    for (const auto& [pins, path, policy] : cases) EXPECT_EQ(policy_for_path(path, pins), policy) << path;
}

TEST(Policy, KeptByPin) {
    const Pins pins = {{"/Storage/A", "keep"}, {"/Storage/A/L", "lazy"}};
    // The false flag limits this watch to direct children, so "/Storage/A/x" is kept and
    // "/Storage/A/sub/y" is not. With no watch entry, the pin covers the whole subtree.
    const Watches shallow = {{"/Storage/A", WatchSpan{0, 0, 0, false, "", ""}}};
    struct Case {
        std::string_view path;
        const Watches* watches;
        bool kept;
    };
    const Watches none;
    const std::vector<Case> cases = {
        {"/Storage/A/x", &none, true},    {"/Storage/A/sub/y", &none, true},     {"/Storage/A", &none, false},
        {"/Storage/A/x", &shallow, true}, {"/Storage/A/sub/y", &shallow, false}, {"/Storage/A/L/z", &none, false},
        {"/Storage/B/x", &none, false},
    };
    for (const auto& [path, watches, kept] : cases) EXPECT_EQ(kept_by_pin(path, pins, *watches), kept) << path;
}

TEST(Presence, ByVersionAndAge) {
    constexpr std::uint64_t now = 1'000'000;
    struct Case {
        const char* what;
        PresenceEntry entry;
        std::string_view version;
        std::string_view presence;
    };
    // A download mark counts for less than 300 seconds: 999,701 is still fresh, 999,700 is not. A
    // mark 50 seconds ahead must count as fresh, though a plain unsigned subtraction would wrap to
    // a huge age.
    const std::vector<Case> cases = {
        {"downloaded, same version", {"downloaded", "1:2", 0}, "1:2", "downloaded"},
        {"downloaded, newer version", {"downloaded", "1:2", 0}, "3:2", "online"},
        {"uploading", {"uploading", "1:2", 0}, "1:2", "uploading"},
        {"upload failed", {"upload-failed", "1:2", 0}, "1:2", "upload-failed"},
        {"downloading 299 s ago", {"downloading", "1:2", now - 299}, "1:2", "downloading"},
        {"downloading 300 s ago", {"downloading", "1:2", now - 300}, "1:2", "online"},
        {"downloading set in the future", {"downloading", "1:2", now + 50}, "1:2", "downloading"},
        {"downloading, other version", {"downloading", "1:2", now}, "1:3", "online"},
        {"unknown state", {"online", "1:2", now}, "1:2", "online"},
    };
    for (const auto& [what, entry, version, presence] : cases) {
        EXPECT_EQ(presence_of({{"/Storage/f", entry}}, "/Storage/f", version, now), presence) << what;
    }
    EXPECT_EQ(presence_of({}, "/Storage/f", "1:2", now), "online");
}

TEST(RootItem, FollowsThePinOfTheRoot) {
    const FinderItemRecord plain = root_item({});
    EXPECT_EQ(plain.path, "/Storage");
    EXPECT_EQ(plain.name, "Storage");
    EXPECT_TRUE(plain.directory);
    EXPECT_EQ(plain.mtime, "0");
    EXPECT_EQ(plain.version, "root:0:plain");
    EXPECT_EQ(plain.policy, "lazy");
    EXPECT_EQ(plain.presence, "online");
    EXPECT_FALSE(plain.pinned);
    EXPECT_FALSE(plain.upload_error);

    const FinderItemRecord kept = root_item({{"/Storage", "keep"}});
    // The version text changes with the pin while the mtime stays "0", so a comparison of versions
    // notices that the root was pinned.
    EXPECT_EQ(kept.version, "root:0:watch");
    EXPECT_EQ(kept.policy, "keep");
    EXPECT_TRUE(kept.pinned);
}

using SetPresence = testing::FinderStateTest;

TEST_F(SetPresence, StampsNowAndSavesTheFile) {
    set_presence(*state, "/Storage/a", "uploading", "1:2");
    clock.advance(std::chrono::seconds{5});
    set_presence(*state, "/Storage/a", "downloaded", "1:3");
    // The fake clock starts at 1,700,000,000, so the second call stamps five seconds more and
    // replaces the first entry.
    const PresenceEntry expected{"downloaded", "1:3", 1'700'000'005};
    EXPECT_EQ(state->presence.copy().at("/Storage/a"), expected);
    EXPECT_EQ(file(presence_file), R"({"/Storage/a":{"at":1700000005,"state":"downloaded","version":"1:3"}})");
}

TEST(UnixNow, ClockBefore1970CountsAsZero) {
    // One hour before the epoch is -3600 seconds, which would become an enormous number if cast
    // straight to unsigned.
    platform::FakeClock clock{platform::Clock::WallTime{} - std::chrono::hours{1}};
    EXPECT_EQ(unix_now(clock), 0u);
    // Fractions are cut off, not rounded: 42.999 seconds gives 42.
    clock.set_wall(platform::Clock::WallTime{std::chrono::seconds{42} + std::chrono::milliseconds{999}});
    EXPECT_EQ(unix_now(clock), 42u);
}

}  // namespace
}  // namespace fl::finder
