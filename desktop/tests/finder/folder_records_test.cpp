// Listing entries turned into item records: the drive's local view of each item, uploads
// shown over storage's entries, and the records' JSON.
#include "finder/folder_listing.hpp"
#include "finder/change_log.hpp"
#include "finder/listing_entry.hpp"
#include "finder/upload_state.hpp"

#include "finder_fixture.hpp"

#include <gtest/gtest.h>

namespace fl::finder {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Feeds listing JSON through the entry reader into folder_records and checks the records against
// the state set up beforehand: pins, kept files, presence and uploads. Storage's entries come
// first, an upload of the same path overrides its entry, and uploads of the folder that storage
// does not list are appended. The call also changes the state, since it remembers file sizes and
// drops finished uploads, so repeated calls can differ. The last tests check the JSON text written
// from such records.
class FolderRecordsTest : public testing::FinderStateTest {
protected:
    FolderRecords records(std::string_view folder, const char* entries) {
        return folder_records(*state, folder, read_listing_entries(json::parse(entries)));
    }
    // Reads the fixture's clock, which the tests move by hand, so stamps can be compared exactly.
    std::uint64_t now() const { return static_cast<std::uint64_t>(clock.unix_seconds()); }
};

TEST_F(FolderRecordsTest, LocalViewOfEachItem) {
    // The keep pin on the folder reaches the items inside it, unless an item has a pin of its own,
    // as "lazy" does.
    state->pins.set({{"/Storage/A", "keep"}, {"/Storage/A/lazy", "lazy"}});
    state->keep_local.set({"/Storage/A/kept.jpg"});
    // Presence is matched by version. The first entry includes the ":keep" part and equals the
    // version built below; the second says 99:10 while storage now gives 100:10.
    state->presence.set({{"/Storage/A/kept.jpg", {"downloaded", "100:10:keep", 0}},
                         {"/Storage/A/old.jpg", {"downloaded", "99:10", 0}}});
    const FolderRecords listed = records("/Storage/A", R"([
        {"name":"kept.jpg","size":10,"mode":420,"last_modified":100},
        {"name":"old.jpg","size":10,"last_modified":"100"},
        {"name":"lazy","size":0,"mode":"40755","last_modified":"5"},
        {"name":"sub","size":-1},
        {"name":".."},
        7])");
    // Six entries give four records: ".." and the bare number 7 are dropped.
    ASSERT_EQ(listed.size(), 4u);

    EXPECT_EQ(listed[0].path, "/Storage/A/kept.jpg");
    EXPECT_EQ(listed[0].version, "100:10:keep");
    EXPECT_TRUE(listed[0].eager);
    EXPECT_EQ(listed[0].policy, "keep");
    EXPECT_EQ(listed[0].presence, "downloaded");

    // A presence recorded for another version does not count.
    EXPECT_EQ(listed[1].version, "100:10");
    // The keep pin on the folder does not make a file eager: this one lies in the same pinned
    // folder as kept.jpg.
    EXPECT_FALSE(listed[1].eager);
    EXPECT_EQ(listed[1].presence, "online");

    EXPECT_TRUE(listed[2].directory);
    EXPECT_EQ(listed[2].version, "5:0:plain");
    EXPECT_EQ(listed[2].policy, "lazy");
    // A pin alone does not count as pinned; this folder's own pin says "lazy".
    EXPECT_FALSE(listed[2].pinned);

    EXPECT_EQ(listed[3].version, "0:-1:plain");
    EXPECT_EQ(listed[3].size, -1);
    EXPECT_EQ(listed[3].policy, "keep");

    // The same folder seen from its parent: a keep pin on its own path makes it pinned and ends
    // its version in "watch". The folder "sub" above merely inherits keep and ends in "plain".
    const FolderRecords top = records("/Storage", R"([{"name":"A","mode":2147484141,"last_modified":"7"}])");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].path, "/Storage/A");
    EXPECT_TRUE(top[0].pinned);
    EXPECT_EQ(top[0].version, "7:0:watch");
    EXPECT_EQ(top[0].policy, "keep");

    // Listed file sizes are remembered; folders and empty files are not.
    const auto sizes = state->known_sizes.copy();
    EXPECT_EQ(sizes.at("/Storage/A/kept.jpg"), 10u);
    EXPECT_EQ(sizes.count("/Storage/A/lazy"), 0u);
}

TEST_F(FolderRecordsTest, UploadsShowOverStoragesEntries) {
    // Each value holds the presence, the error text, the version and the size. The last two paths
    // must stay out: one lies a level deeper, and "/Storage/A b.jpg" merely begins with the same
    // characters, so a prefix test without the slash would take it in.
    state->uploads.set({
        {"/Storage/A/listed.jpg", {"uploading", "", "500:2048", 2048}},
        {"/Storage/A/failed.jpg", {"upload-failed", "Storage is full.", "501:9", 9}},
        {"/Storage/A/new.jpg", {"uploading", "", "502:3", 3}},
        {"/Storage/A/sub/deeper.jpg", {"uploading", "", "503:1", 1}},
        {"/Storage/A b.jpg", {"uploading", "", "504:1", 1}},
    });
    const FolderRecords listed = records("/Storage/A", R"([
        {"name":"listed.jpg","size":10,"last_modified":"1"},
        {"name":"failed.jpg","size":1,"last_modified":"1"}])");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].presence, "uploading");
    // The upload's version and size replace the 1:10 that storage's entry would give, so the
    // record describes the file being sent.
    EXPECT_EQ(listed[0].version, "500:2048");
    EXPECT_EQ(listed[0].size, 2048);
    // An empty error text becomes no error at all, which keeps the key out of the JSON.
    EXPECT_EQ(listed[0].upload_error, std::nullopt);
    EXPECT_EQ(listed[1].presence, "upload-failed");
    EXPECT_EQ(listed[1].upload_error, "Storage is full.");
    // Not listed by storage yet: appended, stamped now.
    EXPECT_EQ(listed[2].path, "/Storage/A/new.jpg");
    EXPECT_EQ(listed[2].presence, "uploading");
    EXPECT_EQ(listed[2].mtime, std::to_string(now()));
    // Building records removes finished uploads alone, and none of these five is finished.
    EXPECT_EQ(state->uploads.copy().size(), 5u);
}

TEST_F(FolderRecordsTest, FinishedUploadLeavesOnceQuietForThreeSeconds) {
    const char* storage = R"([{"name":"done.jpg","size":4,"last_modified":"9"}])";
    state->uploads.set({{"/Storage/A/done.jpg", {"downloaded", "", "600:4", 4}}});
    // The begin and end pair records activity on the path; the quiet time runs from there.
    begin_path_activity(*state, "/Storage/A/done.jpg");
    end_path_activity(*state, "/Storage/A/done.jpg");
    clock.advance(2900ms);
    // Still recently active: storage's record is overlaid and the entry stays.
    EXPECT_EQ(records("/Storage/A", storage).at(0).version, "600:4");
    EXPECT_EQ(state->uploads.copy().size(), 1u);

    // Now exactly 3,000 ms have passed, so the limit itself already counts as quiet.
    clock.advance(100ms);
    const FolderRecords listed = records("/Storage/A", storage);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].version, "9:4");
    // With the upload gone, nothing in the state vouches for version 9:4 being on disk, so the
    // file shows as online.
    EXPECT_EQ(listed[0].presence, "online");
    EXPECT_TRUE(state->uploads.copy().empty());

    // A finished upload storage does not list yet still shows, and stays.
    state->uploads.set({{"/Storage/A/later.jpg", {"downloaded", "", "601:4", 4}}});
    EXPECT_EQ(records("/Storage/A", "[]").at(0).presence, "downloaded");
    EXPECT_EQ(state->uploads.copy().size(), 1u);
}

TEST_F(FolderRecordsTest, AnUploadRecordedAfterTheListingNotedItsPredecessorStays) {
    const UploadEntry finished{"downloaded", "", "600:4", 4};
    const UploadEntry again{"uploading", "", "700:8", 8};
    state->uploads.set({{"/Storage/A/x.jpg", again}, {"/Storage/A/y.jpg", finished}});
    // Both paths were noted as finished, but x.jpg has since been given a new upload. An entry is
    // dropped if it still equals the noted one, so y.jpg goes and the running upload of x.jpg is
    // not lost.
    const NotedUpload noted[] = {{"/Storage/A/x.jpg", finished}, {"/Storage/A/y.jpg", finished}};
    drop_finished_uploads(*state, noted);
    const auto uploads = state->uploads.copy();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads.at("/Storage/A/x.jpg"), again);
}

TEST_F(FolderRecordsTest, UploadingItem) {
    state->pins.set({{"/Storage/K", "keep"}});
    // The entry is passed in directly and need not be in the state's uploads; the state supplies
    // the policy, here from the pin on the parent folder.
    const FinderItemRecord failed = uploading_item(*state, "/Storage/K/a.jpg", {"upload-failed", "No room.", "5:2048", 2048});
    EXPECT_EQ(failed.name, "a.jpg");
    EXPECT_FALSE(failed.directory);
    EXPECT_EQ(failed.size, 2048);
    EXPECT_EQ(failed.version, "5:2048");
    EXPECT_EQ(failed.policy, "keep");
    EXPECT_EQ(failed.presence, "upload-failed");
    EXPECT_EQ(failed.upload_error, "No room.");
    EXPECT_FALSE(item_record_json(uploading_item(*state, "/Storage/b", {"uploading", "", "5:1", 1})).contains("uploadError"));
}

TEST(ItemRecordJson, KeysInDeclaredOrderAndUploadErrorOnlyWhenSet) {
    FinderItemRecord record{"/Storage/a", "a", false, -1, "0", "0:-1", "lazy", "online", false, true, std::nullopt};
    // Compared as text, since parsing would hide the order of the keys.
    EXPECT_EQ(item_record_json(record),
              R"({"path":"/Storage/a","name":"a","directory":false,"size":-1,"mtime":"0","version":"0:-1",)"
              R"("policy":"lazy","presence":"online","pinned":false,"eager":true})");
    // Texts are escaped, and bytes that are not UTF-8 go out as U+FFFD.
    record.name = "q\"\\\n\x01\xff\u00e9";
    record.upload_error = "x";
    const std::vector<FinderItemRecord> two{record, record};
    const auto array = json::parse(item_records_json(two));
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[1]["uploadError"], "x");
    // The lone byte 0xff becomes the three bytes of U+FFFD, while the valid two-byte character
    // after it is kept.
    EXPECT_EQ(array[0]["name"], "q\"\\\n\x01\xef\xbf\xbd\u00e9");
    EXPECT_EQ(item_records_json({}), "[]");
}


// Plain texts are checked 8 bytes at a time: a byte that needs escaping or a UTF-8 check is
// found wherever it falls in a word or in the bytes after the last whole word.
TEST(ItemRecordJson, FindsEveryByteThatNeedsEscapingAtEveryPosition) {
    // Characters on both sides of the limits: 0x1f is the last control character and a space the
    // first plain one. Longer UTF-8 sequences are here too, and may cross from one word into the
    // next.
    const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ", "~", "\xff", "\u00e9", "\u20ac"};
    FinderItemRecord record{"/Storage/a", "a", false, 0, "0", "0:0", "lazy", "online", false, false, std::nullopt};
    for (const std::string& special : specials) {
        // Sizes up to 18 cover texts shorter than a word, exact words, and two words with 2 bytes
        // left over.
        for (std::size_t size = 1; size <= 18; ++size) {
            for (std::size_t at = 0; at < size; ++at) {
                std::string text(size, 'a');
                text.replace(at, 1, special);
                record.mtime = text;
                // The library's own output is the reference. Both sides are parsed before
                // comparing, so a different but equivalent escape still passes.
                const std::string expected = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
                EXPECT_EQ(json::parse(item_record_json(record))["mtime"], json::parse(expected)) << text;
            }
        }
    }
}

}  // namespace
}  // namespace fl::finder
