// State files on disk: the writer, the loaders over real files, saves that only write changed
// listings, and concurrent saves of one file.
#include "finder/state_files.hpp"
#include "finder/state_codec.hpp"

#include "finder_fixture.hpp"
#include "support/scoped_home.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace fl::finder {
namespace {

namespace fs = std::filesystem;
using StateFiles = testing::FinderStateTest;

// Gives each writer thread its own key, so writer 3 changes "/Storage/w3" and the threads share
// the maps without overwriting one another's entries.
std::string writer_path(int writer) { return "/Storage/w" + std::to_string(writer); }

// Writes raw bytes past the code's own writer, which lets a test plant malformed content. The
// stream is a temporary, so it is flushed and closed before the function returns and a loader
// reads the file.
void put_file(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(SupportFolder, UnderTheHomeFolder) {
    fl::testing::ScopedHome home;
    EXPECT_EQ(support_folder().value(),
              home.path() / "Library/Application Support/com.ferrylane.desktop/file-provider");
}

TEST_F(StateFiles, WriteCreatesTheFolderSortsKeysAndLeavesNoTemporary) {
    nlohmann::json value = nlohmann::json::object();
    // The keys go in as b, then a, and must come out as a, then b. The "deep" folder does not
    // exist yet, so the writer has to make it.
    value["b"] = 1;
    value["a"] = nlohmann::json::array({true, "x"});
    write_state_file(support() / "deep", "pins.json", value);
    EXPECT_EQ(platform::read_state_file(support() / "deep" / "pins.json"), R"({"a":[true,"x"],"b":1})");
    // FailedWriteKeepsTheOldFile blocks this same temporary name, so the two tests must change
    // together if the naming changes.
    EXPECT_FALSE(fs::exists(support() / "deep" / ".pins.json.tmp"));
}

TEST_F(StateFiles, FailedWriteKeepsTheOldFile) {
    write_state_file(support(), "pins.json", {{"old", 1}});
    // A folder where the temporary file must go: nothing can be written there.
    fs::create_directories(support() / ".pins.json.tmp" / "blocker");
    // The blocking folder is not empty, so a plain remove of it, or a rename onto it, fails too.
    // The call still returns normally, and the old content must be whole.
    write_state_file(support(), "pins.json", {{"new", 2}});
    EXPECT_EQ(file(pins_file), R"({"old":1})");

    // The JSON library throws by default when it dumps such a string. Nothing here catches, so an
    // exception leaving write_state_file would fail the test.
    write_state_file(support(), "text.json", std::string("\xff"));  // not UTF-8: nothing written
    EXPECT_FALSE(exists("text.json"));
}

TEST_F(StateFiles, SavesRoundTripThroughTheLoaders) {
    state->pins.set({{"/Storage/A", "keep"}});
    state->watches.set({{"/Storage/A", WatchSpan{60, 1'700'000'060, 1'700'000'000, false, "copy", "/in"}}});
    // The two entries differ only in their state, so losing y on the way through the file can come
    // only from "downloading".
    state->presence.set({{"/Storage/A/x", {"downloaded", "1:2", 7}}, {"/Storage/A/y", {"downloading", "1:2", 7}}});
    state->keep_local.set({"/Storage/A/x"});
    state->listings.set({{"/Storage/A", {{"/Storage/A/x", "1:2"}}}});
    state->listing_full.set({"/Storage/A"});
    save_pins(*state);
    save_watches(*state);
    save_presence(*state);
    save_keep_local(*state);
    save_listings(*state);
    save_listing_full(*state);

    const LoadedState loaded = load_state_files(support());
    EXPECT_EQ(loaded.pins, state->pins.copy());
    EXPECT_EQ(loaded.watches, state->watches.copy());
    // Written out by hand instead of compared with the state, because the state in memory still
    // holds y.
    EXPECT_EQ(loaded.presence, (PresenceMap{{"/Storage/A/x", {"downloaded", "1:2", 7}}}))
        << "downloads in flight do not survive";
    EXPECT_EQ(loaded.keep_local, state->keep_local.copy());
    EXPECT_EQ(loaded.listings, state->listings.copy());
    EXPECT_EQ(loaded.listing_full, state->listing_full.copy());
}

// Pins cover the missing file; the other three are present but wrong: a watch with fields lacking,
// a number where a path belongs, and trailing text. One load meets them all, so a bad file must
// not stop the rest.
TEST_F(StateFiles, MissingAndMalformedFilesLoadEmpty) {
    put_file(support() / watches_file, R"({"/Storage/A":{"seconds":1}})");
    put_file(support() / keep_local_file, "[1]");
    // The first object alone would parse. The second value after it makes the whole text invalid
    // JSON, and nothing of it may be kept.
    put_file(support() / listings_file, R"({"/Storage/A":{}} {})");
    const LoadedState loaded = load_state_files(support());
    EXPECT_TRUE(loaded.pins.empty());
    EXPECT_TRUE(loaded.watches.empty());
    EXPECT_TRUE(loaded.keep_local.empty());
    EXPECT_TRUE(loaded.listings.empty());
}

TEST_F(StateFiles, ListingFilesAreWrittenOnlyWhenTheirContentChanged) {
    state->listings.set({{"/Storage/A", {{"/Storage/A/x", "1:2"}}}});
    state->listing_full.set({"/Storage/A"});
    save_listings(*state);
    save_listing_full(*state);
    // Stand-ins on disk reveal any further write.
    put_file(support() / listings_file, "sentinel");
    put_file(support() / listing_full_file, "sentinel");
    // The state equals what was last saved while the disk holds "sentinel", so the decision to
    // skip cannot come from comparing with the file.
    save_listings(*state);
    save_listing_full(*state);
    EXPECT_EQ(file(listings_file), "sentinel");
    EXPECT_EQ(file(listing_full_file), "sentinel");

    // Changes one of the two maps. The listings file is rewritten and the other keeps its
    // sentinel, which shows that the two are tracked separately.
    state->listings.with([](Listings& l) { l["/Storage/A"]["/Storage/A/y"] = "3:4"; });
    save_listings(*state);
    save_listing_full(*state);
    EXPECT_EQ(file(listings_file), R"({"/Storage/A":{"/Storage/A/x":"1:2","/Storage/A/y":"3:4"}})");
    EXPECT_EQ(file(listing_full_file), "sentinel");
}

TEST_F(StateFiles, UnchangedListingsAfterALoadAreNotRewritten) {
    put_file(support() / listing_full_file, R"(["/Storage/A"])");
    // Loaded content has to count as already saved, or the first save after a start would rewrite
    // an identical file.
    rebuild(load_state_files(support()));
    // Moving the time back a day makes a rewrite visible even where the file system keeps coarse
    // timestamps.
    const auto long_ago = fs::last_write_time(support() / listing_full_file) - std::chrono::hours{24};
    fs::last_write_time(support() / listing_full_file, long_ago);
    save_listing_full(*state);
    EXPECT_EQ(fs::last_write_time(support() / listing_full_file), long_ago);
}

TEST_F(StateFiles, OtherFilesAreWrittenOnEverySave) {
    save_pins(*state);
    put_file(support() / pins_file, "sentinel");
    // Pins are empty in both saves, yet the sentinel is replaced: this file has no check for
    // unchanged content.
    save_pins(*state);
    EXPECT_EQ(file(pins_file), "{}");
}

TEST_F(StateFiles, ConcurrentSavesLeaveTheNewestState) {
    // Eight writers with 40 rounds make 320 saves of each of the two files.
    constexpr int writers = 8;
    constexpr int rounds = 40;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                // The change and the save are separate steps, so other threads can change the map
                // in between. If a save could write an older copy after a newer one, the file
                // would end up behind the memory.
                state->presence.with([&](PresenceMap& presence) {
                    // The state has to be one that survives saving; "downloading" would be dropped
                    // and the final comparison would fail. After the last round each entry holds
                    // "39".
                    presence[writer_path(w)] = PresenceEntry{"downloaded", std::to_string(r), 0};
                });
                save_presence(*state);
                state->pins.with([&](Pins& pins) { pins[writer_path(w)] = std::to_string(r); });
                save_pins(*state);
            }
        });
    }
    // No save is under way after the joins, so the files and the maps can be compared.
    for (auto& t : threads) t.join();
    EXPECT_EQ(decode_presence(file(presence_file)), state->presence.copy());
    EXPECT_EQ(decode_pins(file(pins_file)), state->pins.copy());
}

TEST_F(StateFiles, QueuedBytesNeverGoBelowZero) {
    state->add_queued_bytes(10);
    state->subtract_queued_bytes(4);
    EXPECT_EQ(state->queued_bytes.load(), 6u);
    // Only 6 are left, so taking 15 would wrap an unsigned counter round to a huge number; it
    // stops at 0 instead.
    state->subtract_queued_bytes(15);
    EXPECT_EQ(state->queued_bytes.load(), 0u);
    EXPECT_EQ(state->weak_from_this().lock(), state) << "the weak self reference is set from the start";
}

}  // namespace
}  // namespace fl::finder
