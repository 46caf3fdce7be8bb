// Setting, renewing, deepening and removing folder watches, and trimming the pending list.
#include "finder/watches.hpp"
#include "finder/state_codec.hpp"
#include "finder/state_files.hpp"

#include "finder_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace fl::finder {
namespace {

using namespace std::chrono_literals;

// Each test changes the fixture's state through set_watch, remove_watch, forget_listing or
// prune_pending, then compares the collections in memory and, where persistence matters, the files
// written from them. Expected times are offsets from this value, so they hold only while the
// fixture's clock begins here; clock.advance then moves the time the calls see. Tests that seed
// the collections directly do so before the call under test, because trimming happens inside that
// call.
constexpr std::uint64_t start = 1'700'000'000;

class WatchesTest : public testing::FinderStateTest {
protected:
    // Throws when the folder has no watch, so a missing entry fails the test instead of comparing
    // as a default span.
    WatchSpan watch_of(std::string_view folder) { return state->watches.copy().at(std::string{folder}); }
    std::vector<std::string> pending() {
        const auto list = state->pending.copy();
        return {list.begin(), list.end()};
    }
    // Fills both caches, because listing_cached stays true while either one still names the
    // folder; a false result later proves that both entries went.
    void cache_listing(std::string_view folder) {
        state->listings.with([&](Listings& l) { l[std::string{folder}] = {{std::string{folder} + "/x", "1:1"}}; });
        state->listing_full.with([&](PathSet& full) { full.emplace(folder); });
    }
    bool listing_cached(std::string_view folder) {
        return state->listings.copy().count(std::string{folder}) > 0 ||
               state->listing_full.copy().count(std::string{folder}) > 0;
    }
};

TEST_F(WatchesTest, SecondsGiveTheEnd) {
    struct Case {
        std::uint64_t seconds;
        std::uint64_t until;
    };
    // Zero seconds gives until 0, which means no end. 3600 gives 1,700,003,600. Adding the largest
    // value to the clock would wrap round to a time in the past, so the end stays at the maximum.
    for (const auto& [seconds, until] :
         {Case{0, 0}, Case{3600, start + 3600},
          Case{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()}}) {
        set_watch(*state, "/Storage/A", {seconds, true, "", ""});
        EXPECT_EQ(watch_of("/Storage/A").until, until) << seconds;
        EXPECT_EQ(watch_of("/Storage/A").seconds, seconds);
    }
    EXPECT_EQ(decode_watches(file(watches_file)), state->watches.copy());
}

TEST_F(WatchesTest, WatchEndsAtItsUntil) {
    // With until 0 the watch is still running at the largest possible time.
    EXPECT_FALSE(watch_ended(WatchSpan{0, 0, 0, true, "", ""}, std::numeric_limits<std::uint64_t>::max()));
    // The end itself counts as ended: one second before until the watch runs, at until it does
    // not.
    EXPECT_FALSE(watch_ended(WatchSpan{60, start, 0, true, "", ""}, start - 1));
    EXPECT_TRUE(watch_ended(WatchSpan{60, start, 0, true, "", ""}, start));
}

TEST_F(WatchesTest, RenewingKeepsTheStartChangingDepthRestarts) {
    set_watch(*state, "/Storage/A", {60, true, "copy", "/in"});
    EXPECT_EQ(watch_of("/Storage/A").started, start);
    cache_listing("/Storage/A");

    clock.advance(100s);
    set_watch(*state, "/Storage/A", {60, true, "move", "/out"});
    // Renewed at start + 100 for 60 seconds, so the end is start + 160, while the start time stays
    // and the action and target are replaced.
    EXPECT_EQ(watch_of("/Storage/A"), (WatchSpan{60, start + 160, start, true, "move", "/out"}));
    EXPECT_TRUE(listing_cached("/Storage/A")) << "same depth keeps the caches";

    clock.advance(100s);
    // Turning the flag from true to false changes the depth, so the watch starts afresh at start +
    // 200 and both caches are emptied, in memory and on disk.
    set_watch(*state, "/Storage/A", {60, false, "", ""});
    EXPECT_EQ(watch_of("/Storage/A").started, start + 200);
    EXPECT_FALSE(listing_cached("/Storage/A"));
    EXPECT_EQ(file(listings_file), "{}");
    EXPECT_EQ(file(listing_full_file), "[]");
}

TEST_F(WatchesTest, ShallowWatchDropsDeeperPaths) {
    // Only /Storage/A/sub/x lies more than one level below the watched folder. Direct children and
    // other folders stay, and pending keeps its order.
    state->pending.set({"/Storage/A/x", "/Storage/A/sub/x", "/Storage/B/sub/x", "/Storage/A/y"});
    state->keep_local.set({"/Storage/A/x", "/Storage/A/sub/x", "/Storage/B/sub/x"});
    set_watch(*state, "/Storage/A", {0, false, "", ""});
    EXPECT_EQ(pending(), (std::vector<std::string>{"/Storage/A/x", "/Storage/B/sub/x", "/Storage/A/y"}));
    EXPECT_EQ(state->keep_local.copy(), (PathSet{"/Storage/A/x", "/Storage/B/sub/x"}));
    EXPECT_EQ(file(keep_local_file), R"(["/Storage/A/x","/Storage/B/sub/x"])");

    // Renewed at the same shallow depth: pending is trimmed again, keep_local is not.
    state->pending.with([](auto& p) { p.push_back("/Storage/A/sub/z"); });
    // Both collections now hold a path too deep for the watch. After the renewal pending is back
    // from four entries to three, while this one survives.
    state->keep_local.with([](PathSet& k) { k.insert("/Storage/A/sub/z"); });
    set_watch(*state, "/Storage/A", {0, false, "", ""});
    EXPECT_EQ(pending().size(), 3u);
    EXPECT_EQ(state->keep_local.copy().count("/Storage/A/sub/z"), 1u);
}

TEST_F(WatchesTest, NestedWatchTrimsNothing) {
    state->pending.set({"/Storage/A/sub/x"});
    state->keep_local.set({"/Storage/A/sub/x"});
    set_watch(*state, "/Storage/A", {0, true, "", ""});
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_EQ(state->keep_local.copy().size(), 1u);
    // Nothing was removed from keep_local, so its file is not even created.
    EXPECT_FALSE(exists(keep_local_file));
}

TEST_F(WatchesTest, RemoveClearsWhatHungOnTheFolder) {
    state->pins.set({{"/Storage/A", "lazy"}, {"/Storage/A/deep", "keep"}});
    // "/Storage/A b" begins with the same text but is a sibling, so matching must stop at a path
    // separator. The folder's own entry goes along with those below it.
    state->arrivals.set({{"/Storage/A", 1}, {"/Storage/A/x", 1}, {"/Storage/A b", 1}, {"/Storage/B/x", 1}});
    state->keep_local.set({"/Storage/A/x", "/Storage/A b/x", "/Storage/A/s/y"});
    // /Storage/A/x has only a lazy pin above it and /Storage/B/z has none, so both leave the list.
    state->pending.set({"/Storage/A/x", "/Storage/A/deep/y", "/Storage/B/z"});
    cache_listing("/Storage/A");

    remove_watch(*state, "/Storage/A");  // the folder has no watch: the rest happens anyway
    EXPECT_EQ(state->arrivals.copy(), (SecondsByPath{{"/Storage/A b", 1}, {"/Storage/B/x", 1}}));
    EXPECT_EQ(state->keep_local.copy(), PathSet{"/Storage/A b/x"});
    EXPECT_FALSE(listing_cached("/Storage/A"));
    EXPECT_EQ(file(watches_file), "{}");
    EXPECT_EQ(file(keep_local_file), R"(["/Storage/A b/x"])");
    EXPECT_EQ(pending(), (std::vector<std::string>{"/Storage/A/deep/y"})) << "only what a keep pin still covers";
}

TEST_F(WatchesTest, ForgetListingOfAnUncachedFolderWritesNothing) {
    // Neither call finds anything to remove, and an unchanged collection must not cause a write.
    forget_listing(*state, "/Storage/none");
    drop_keep_local_under(*state, "/Storage/none");
    EXPECT_FALSE(exists(listings_file));
    EXPECT_FALSE(exists(listing_full_file));
    EXPECT_FALSE(exists(keep_local_file));
}

TEST_F(WatchesTest, PrunePendingHonoursShallowWatches) {
    state->pins.set({{"/Storage/A", "keep"}});
    state->watches.set({{"/Storage/A", WatchSpan{0, 0, 0, false, "", ""}}});
    // The keep pin covers both paths under /Storage/A, but the shallow watch rules out the one in
    // s. /Storage/C/z has no pin at all.
    state->pending.set({"/Storage/A/x", "/Storage/A/s/y", "/Storage/C/z"});
    prune_pending(*state);
    EXPECT_EQ(pending(), std::vector<std::string>{"/Storage/A/x"});
}

}  // namespace
}  // namespace fl::finder
