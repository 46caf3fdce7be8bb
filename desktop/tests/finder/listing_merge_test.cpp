// Merging kept-folder listings into the cache, and the listing times the merge reads.
#include "finder/change_log.hpp"
#include "finder/listing_merge.hpp"
#include "finder/mtime_reader.hpp"
#include "finder_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fl::finder {
namespace {

using testing::FinderStateTest;

// Numbers above the limit are taken as milliseconds and divided by 1000, so 10000000001 reads as
// 10000000. An offset is subtracted to reach UTC: 23:43:20+01:30 and 20:13:20-02:00 are both
// 22:13:20Z, which is 1700000000. A text without an offset reads as UTC, a fraction is cut off,
// and the leap second 23:59:60 reads as the first second of the next day.
TEST(MtimeReader, ReadsSecondsMillisecondsAndIsoText) {
    const struct {
        std::string_view text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1700000000", 1'700'000'000},
        {"1700000000999", 1'700'000'000},  // milliseconds, truncated
        {"+1700000000", 1'700'000'000},
        {"-5", -5},
        {"10000000000", 10'000'000'000},  // the limit itself is still seconds
        {"10000000001", 10'000'000},
        {"2023-11-14T22:13:20Z", 1'700'000'000},
        {"2023-11-14T22:13:20", 1'700'000'000},
        {"2023-11-14T22:13:20.75Z", 1'700'000'000},
        {"2023-11-14T23:43:20+01:30", 1'700'000'000},
        {"2023-11-14T20:13:20-02:00", 1'700'000'000},
        {"2016-12-31T23:59:60Z", 1'483'228'800},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"12a", std::nullopt},
        {"1e9", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"2023-13-14T22:13:20Z", std::nullopt},
        {"2023-11-14T24:00:00Z", std::nullopt},
        {"2023-11-14T22:13:20+0100", std::nullopt},
        {"2023-11-14 22:13:20Z", std::nullopt},
        {"2023-11-14T22:13:20.Z", std::nullopt},
        {"2023-11-14T22:13:20ZZ", std::nullopt},
        {"2023-11-14T22:13", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_mtime_seconds(c.text), c.seconds) << c.text;
}

constexpr std::string_view kFolder = "/Storage/K";

// Pins the folder as "keep" before each test and feeds listings straight to the merge, with no
// service involved. State lasts through a test, so each merge is compared with what the earlier
// ones cached.
class ListingMergeTest : public FinderStateTest {
protected:
    void SetUp() override {
        FinderStateTest::SetUp();
        state->pins.set({{std::string{kFolder}, "keep"}});
    }

    // Two calls with the same path give the same version, so a repeated file reads as unchanged.
    // Pass another version to make it an edit. The default mtime of 0 lies before the watch starts
    // used below.
    static FinderItemRecord file(std::string path, std::string version = "v1", std::string mtime = "0") {
        FinderItemRecord record;
        record.name = path.substr(path.rfind('/') + 1);
        record.path = std::move(path);
        record.version = std::move(version);
        record.mtime = std::move(mtime);
        record.policy = "keep";
        return record;
    }
    MergeOutcome merge(std::vector<FinderItemRecord> files, bool truncated = false) {
        return merge_folder_listing(*state, kFolder, DeepListing{std::move(files), {}, truncated});
    }
    // Names come in the order of the events, and at() throws if an announcement has no name, which
    // fails the test.
    std::vector<std::string> arrived() const {
        std::vector<std::string> names;
        for (const auto& event : events.events())
            if (event.name == "finder-file-arrived") names.push_back(event.payload.at("name").get<std::string>());
        return names;
    }
    std::vector<std::pair<std::string, bool>> changes() const {
        std::vector<std::pair<std::string, bool>> found;
        for (const auto& record : state->change_log.copy().entries) found.emplace_back(record.path, record.deleted);
        return found;
    }
};

// With no cached listing there is nothing to compare against, so the files are stored but neither
// reported as new, logged nor announced. The folder is still marked as fully listed and as
// changed.
TEST_F(ListingMergeTest, FirstListingIsSilent) {
    const MergeOutcome outcome = merge({file("/Storage/K/a.jpg")});
    EXPECT_FALSE(outcome.had_listing);
    EXPECT_TRUE(outcome.new_kept_files.empty());
    EXPECT_TRUE(arrived().empty());
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(state->listings.copy().at(std::string{kFolder}).contains("/Storage/K/a.jpg"));
    EXPECT_TRUE(state->listing_full.copy().contains(kFolder));
    EXPECT_TRUE(state->changed.copy().contains(kFolder));
}

TEST_F(ListingMergeTest, TwoNewFilesAnnounceOnlyTheFirst) {
    merge({file("/Storage/K/old.jpg")});
    // b.jpg is listed before a.jpg, yet a.jpg is the one announced and the first one logged: the
    // order of the paths decides, not the order of the listing.
    const MergeOutcome outcome = merge({file("/Storage/K/old.jpg"), file("/Storage/K/b.jpg"), file("/Storage/K/a.jpg")});
    EXPECT_TRUE(outcome.had_listing);
    EXPECT_EQ(outcome.new_kept_files, (PathSet{"/Storage/K/a.jpg", "/Storage/K/b.jpg"}));
    EXPECT_EQ(arrived(), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(changes(), (std::vector<std::pair<std::string, bool>>{{"/Storage/K/a.jpg", false}, {"/Storage/K/b.jpg", false}}));
    // The same path arriving again within the hold is not announced twice.
    merge({file("/Storage/K/old.jpg")});
    // The merge just before dropped a.jpg and b.jpg from the cache. Without it a.jpg would already
    // be known here, and the hold would not be put to the test.
    merge({file("/Storage/K/old.jpg"), file("/Storage/K/a.jpg")});
    EXPECT_EQ(arrived(), std::vector<std::string>{"a.jpg"});
}

TEST_F(ListingMergeTest, ChangedRemovedAndBusyFiles) {
    // The presence entry is there so that the removal of gone.jpg has something to clear.
    state->presence.set({{"/Storage/K/gone.jpg", {"downloaded", "v1", 1}}});
    merge({file("/Storage/K/edit.jpg"), file("/Storage/K/gone.jpg"), file("/Storage/K/busy.jpg")});
    // The busy mark goes on after the first merge, so busy.jpg is already cached as v1, and stays
    // until the second merge is done. The new v2 would otherwise be logged as a change.
    begin_path_activity(*state, "/Storage/K/busy.jpg");
    const MergeOutcome outcome = merge({file("/Storage/K/edit.jpg", "v2"), file("/Storage/K/busy.jpg", "v2"),
                                        file("/Storage/K/new.jpg")});
    end_path_activity(*state, "/Storage/K/busy.jpg");
    // A changed file is no arrival, a busy one is skipped entirely.
    EXPECT_EQ(arrived(), std::vector<std::string>{"new.jpg"});
    // The removal is logged ahead of the edit and the arrival, although gone.jpg sorts after
    // edit.jpg.
    EXPECT_EQ(changes(), (std::vector<std::pair<std::string, bool>>{{"/Storage/K/gone.jpg", true},
                                                                     {"/Storage/K/edit.jpg", false},
                                                                     {"/Storage/K/new.jpg", false}}));
    EXPECT_FALSE(state->presence.copy().contains("/Storage/K/gone.jpg"));
    EXPECT_EQ(outcome.new_kept_files, PathSet{"/Storage/K/new.jpg"});
}

// A cut-off listing leaves the folder without its full mark, so a path missing from the cache may
// be an old file that was not reached. The next merge therefore needs the file's mtime as evidence
// that it is new.
TEST_F(ListingMergeTest, AfterACutOffListingOnlyFilesChangedSinceTheWatchStartCount) {
    constexpr std::uint64_t started = 1'700'000'000;
    state->watches.set({{std::string{kFolder}, WatchSpan{3600, 0, started, true, "", ""}}});
    std::vector<FinderItemRecord> big;
    for (int i = 0; i < 25'000; ++i) big.push_back(file("/Storage/K/old-" + std::to_string(i)));
    EXPECT_FALSE(merge(big, /*truncated=*/true).had_listing);
    EXPECT_FALSE(state->listing_full.copy().contains(kFolder));

    std::vector<FinderItemRecord> next = big;
    // The watch starts at 1700000000, which is 22:13:20Z. The comparison is strict: one second
    // later counts, in any of the three notations, while the start itself does not. A time that
    // can't be read counts as not changed.
    const struct {
        std::string name;
        std::string mtime;
        bool counts;
    } cases[] = {
        {"secs", "1700000001", true},
        {"millis", "1700000001000", true},
        {"iso", "2023-11-14T22:13:21Z", true},
        {"at-start", "2023-11-14T22:13:20Z", false},
        {"before", "1699999999", false},
        {"unreadable", "yesterday", false},
    };
    PathSet expected;
    for (const auto& c : cases) {
        next.push_back(file("/Storage/K/" + c.name, "v1", c.mtime));
        if (c.counts) expected.insert("/Storage/K/" + c.name);
    }
    EXPECT_EQ(merge(next).new_kept_files, expected);
}

// Files absent from a cut-off listing may lie beyond the cut, so a.jpg and b.jpg stay cached and
// no deletion is logged. c.jpg is reported to the caller as new but is neither announced nor
// logged; the cache holds 2 + 1 = 3 files.
TEST_F(ListingMergeTest, CutOffListingMergesOverTheCacheWithoutRecords) {
    merge({file("/Storage/K/a.jpg"), file("/Storage/K/b.jpg")});
    const MergeOutcome outcome = merge({file("/Storage/K/c.jpg")}, /*truncated=*/true);
    EXPECT_EQ(outcome.new_kept_files, PathSet{"/Storage/K/c.jpg"});
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(arrived().empty());
    EXPECT_EQ(state->listings.copy().at(std::string{kFolder}).size(), 3u);  // nothing dropped
}

TEST_F(ListingMergeTest, ShallowWatchKeepsOnlyDirectChildren) {
    // The false is the nested flag, which limits the watch to files directly in the folder.
    state->watches.set({{std::string{kFolder}, WatchSpan{0, 0, 1, false, "", ""}}});
    // An empty listing still counts as the first one; without it the next merge would be silent.
    // As it was complete, top.jpg counts as new even though its mtime of 0 is before the watch
    // start of 1.
    merge({});
    const MergeOutcome outcome = merge({file("/Storage/K/top.jpg"), file("/Storage/K/sub/deep.jpg")});
    EXPECT_EQ(outcome.new_kept_files, PathSet{"/Storage/K/top.jpg"});
    EXPECT_EQ(arrived(), std::vector<std::string>{"top.jpg"});
}

}  // namespace
}  // namespace fl::finder
