// Folder listings against the test service, for both kinds of account: storage-server
// accounts (listed by the storage server) and object-store accounts (listed by the service).
#include "listing_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fl::finder {
namespace {

using bridge::BridgeError;
using nlohmann::json;

// Lists, finds and deeply walks folders through the fixture, then counts the requests each server
// got to show who was asked. A listing goes to the service first: a "b2" answer with entries
// settles it, while an empty one, a failure or another mode passes the question on to the storage
// server. An empty b2 answer also turns a storage server failure into an empty listing. Answers
// are scripted or seeded before the call, and request counts run on through a test, so later
// expectations include earlier calls.
class FolderListingTest : public testing::ListingTest {
protected:
    // Mode "b2" with a files array is how the service says it did the listing itself; an empty
    // array is its report of an empty folder.
    void script_b2_list(json files) const {
        script_service("/api/storage/files", {{"action", "list"}, {"status", 200}, {"json", {{"mode", "b2"}, {"files", files}}}});
    }
};

TEST_F(FolderListingTest, StorageServerFolderOnDisk) {
    service.seed_file(credential, "/Storage/A/b.txt", "hello");
    service.seed_folder(credential, "/Storage/A/sub");
    auto listed = list("/Storage/A");
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(names(*listed), (std::vector<std::string>{"b.txt", "sub"}));
    EXPECT_FALSE((*listed)[0].directory);
    EXPECT_EQ((*listed)[0].size, 5);
    // A version is the time, a colon and the size; the time is left open here and the size part
    // checked, 5 for "hello".
    EXPECT_TRUE((*listed)[0].version.ends_with(":5"));
    EXPECT_TRUE((*listed)[1].directory);
    EXPECT_EQ(requests_to("service"), 1u);  // asked first, answered that the storage server lists
    EXPECT_EQ(requests_to("storage"), 1u);
}

TEST_F(FolderListingTest, ObjectStoreAccountIsListedByTheService) {
    service.object_account(credential, {{{"path", "/Storage/Pics/a.jpg"}, {"text", "abc"}},
                                        {{"path", "/Storage/Pics/Day 1"}, {"kind", "dir"}}});
    auto listed = list("/Storage/Pics");
    ASSERT_TRUE(listed) << listed.error().message;
    // The answer does not keep the seeding order: Day 1 was seeded second and comes first, so the
    // indexes below follow this list.
    ASSERT_EQ(names(*listed), (std::vector<std::string>{"Day 1", "a.jpg"}));
    EXPECT_TRUE((*listed)[0].directory);
    EXPECT_EQ((*listed)[0].size, -1);
    EXPECT_EQ((*listed)[1].size, 3);
    // Its time is a number of milliseconds; the mtime keeps its digits.
    EXPECT_GT((*listed)[1].mtime.size(), 12u);
    // A floating-point rendering such as 1.7e+12 would fail here, and a time in whole seconds,
    // with 10 digits, fails the length check above.
    EXPECT_EQ((*listed)[1].mtime.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(requests_to("storage"), 0u);

    // An empty folder of the account: the service reports it empty and the storage server,
    // which has no such folder, is asked in vain: an empty listing.
    auto empty = list("/Storage/Nothing");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(requests_to("storage"), 1u);
}

TEST_F(FolderListingTest, ServiceReportedEmptyForgivesTheStorageServer) {
    // One storage server answer, whether the service reports the folder empty beforehand, and the
    // error to expect; no error means an empty listing.
    struct Case {
        json storage;  // the scripted listing
        bool reported_empty;
        std::optional<BridgeError> error;
    };
    // After an empty report, a 404, a 500 and an unreadable 200 all end as an empty listing.
    // Without it, 404 becomes not-found and a 200 without an entries list gets a fixed text. Other
    // statuses carry the body as the message, cut to 300 characters (400 go in below), or a text
    // with the path and status when the body is blank, as " \n" is.
    const Case cases[] = {
        {{{"status", 404}, {"body", ""}}, true, std::nullopt},
        {{{"status", 500}, {"body", "boom"}}, true, std::nullopt},
        {{{"status", 200}, {"body", "{}"}}, true, std::nullopt},
        {{{"status", 404}, {"body", ""}}, false, BridgeError::not_found("That folder is no longer in Storage.")},
        {{{"status", 200}, {"body", "{}"}}, false, BridgeError::storage("Storage returned an unexpected folder listing.")},
        {{{"status", 200}, {"body", "[1"}}, false, BridgeError::storage("Storage returned an unexpected folder listing.")},
        {{{"status", 403}, {"body", "denied"}}, false, BridgeError::storage("denied", 403)},
        {{{"status", 403}, {"body", " \n"}}, false, BridgeError::storage("Could not list /Storage/E (403)", 403)},
        {{{"status", 503}, {"body", std::string(400, 'x')}}, false, BridgeError::storage(std::string(300, 'x'), 503)},
    };
    for (const Case& c : cases) {
        // Scripted per case because the answer must serve a single list call: if it lingered, the
        // later cases would still be forgiven and their errors would not show.
        if (c.reported_empty) script_b2_list(json::array());
        script_listing("/Storage/E", c.storage);
        auto listed = list("/Storage/E");
        if (c.error) {
            ASSERT_FALSE(listed) << c.storage.dump();
            EXPECT_EQ(listed.error(), *c.error) << c.storage.dump();
        } else {
            ASSERT_TRUE(listed) << c.storage.dump() << listed.error().message;
            EXPECT_TRUE(listed->empty());
        }
    }
}

TEST_F(FolderListingTest, ServiceListingWithEntriesSkipsTheStorageServer) {
    script_b2_list({{{"name", "one.jpg"}, {"size", 1}}, {{"name", "two.jpg"}, {"size", 2}}});
    auto listed = list("/Storage/B");
    ASSERT_TRUE(listed);
    EXPECT_EQ(names(*listed), (std::vector<std::string>{"one.jpg", "two.jpg"}));
    EXPECT_EQ(requests_to("storage"), 0u);

    // A refused service call, or another mode, leaves it to the storage server.
    script_service("/api/storage/files", {{"action", "list"}, {"status", 500}, {"body", "down"}});
    script_listing("/Storage/B", {{"entries", {{{"name", "three.jpg"}}}}});
    EXPECT_EQ(names(list("/Storage/B").value()), (std::vector<std::string>{"three.jpg"}));
    // The mode is compared with its case: "B2" is not "b2", so entry x is ignored and the storage
    // listing scripted above answers a second time.
    script_service("/api/storage/files", {{"action", "list"}, {"status", 200}, {"json", {{"mode", "B2"}, {"files", {{{"name", "x"}}}}}}});
    EXPECT_EQ(names(list("/Storage/B").value()), (std::vector<std::string>{"three.jpg"}));
}

TEST_F(FolderListingTest, OddEntriesFromTheStorageServer) {
    // Eleven entries go in and six come out: ".", "..", the names with a slash or a backslash and
    // the blank one are dropped, and the rest keep their order.
    script_listing("/Storage/O", {{"entries", json::parse(R"([
        {"name":" spaced.jpg ","size":10,"mode":"644","last_modified":"2024-01-02T03:04:05Z"},
        {"name":"."},{"name":".."},{"name":"a/b"},{"name":"a\\b"},{"name":"  "},
        {"name":"octal-dir","size":4096,"mode":"40755"},
        {"name":"flag-dir","mode":2147484141},
        {"name":"minus-one","size":-1,"mode":"644"},
        {"name":"no-time","size":3},
        {"name":"numeric-time","size":3,"last_modified":1700000000}])")}});
    auto listed = list("/Storage/O");
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(names(*listed),
              (std::vector<std::string>{"spaced.jpg", "octal-dir", "flag-dir", "minus-one", "no-time", "numeric-time"}));
    const FolderRecords& r = *listed;
    EXPECT_EQ(r[0].path, "/Storage/O/spaced.jpg");
    EXPECT_EQ(r[0].version, "2024-01-02T03:04:05Z:10");
    // The text "40755" is read as octal, which sets bit 14, the folder bit. With no time given,
    // the version starts with "0", and a folder's version has a third part.
    EXPECT_TRUE(r[1].directory);
    EXPECT_EQ(r[1].version, "0:4096:plain");
    // 2147484141 is 2^31 + 493, so bit 31 marks the folder here.
    EXPECT_TRUE(r[2].directory);
    // A size of -1 makes a folder even though mode 644 says plain file.
    EXPECT_TRUE(r[3].directory);
    EXPECT_EQ(r[3].size, -1);
    EXPECT_EQ(r[4].version, "0:3");
    EXPECT_EQ(r[5].mtime, "1700000000");
}

TEST_F(FolderListingTest, FindStorageItem) {
    // The root is never asked of storage.
    auto root = find("/Storage");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "Storage");
    EXPECT_TRUE(journal().empty());

    // An item is found by listing its parent folder, so this one script serves the three lookups
    // below.
    script_listing("/Storage/F", {{"entries", {{{"name", "here.jpg"}, {"size", 1}}, {{"name", "dir"}, {"size", -1}}}}});
    EXPECT_EQ(find("/Storage/F/here.jpg").value().path, "/Storage/F/here.jpg");
    EXPECT_TRUE(find("/Storage/F/dir").value().directory);
    // Taken as a base because the two lookups above already made requests; the failed lookup must
    // add exactly one, with no second try.
    const std::size_t before = requests_to("storage");
    auto missing = find("/Storage/F/gone.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), BridgeError::not_found("That file is no longer in Storage."));
    EXPECT_EQ(requests_to("storage"), before + 1);
}

TEST_F(FolderListingTest, DeepListingStopsAt20000Files) {
    json folders = json::array();
    // Two-digit names keep text order and number order the same. The 25 parts hold 25,000 files
    // together, 5,000 past the limit.
    for (int i = 1; i <= 25; ++i) folders.push_back({{"name", fmt::format("part-{:02}", i)}, {"size", -1}});
    script_listing("/Storage/T", {{"entries", folders}});
    for (int i = 1; i <= 25; ++i)
        script_listing(fmt::format("/Storage/T/part-{:02}", i), {{"generate", {{"files", 1000}}}});
    auto deep_listing = deep("/Storage/T");
    ASSERT_TRUE(deep_listing) << deep_listing.error().message;
    EXPECT_EQ(deep_listing->files.size(), 20'000u);
    EXPECT_TRUE(deep_listing->truncated);
    // The walk stops asking once 20 parts of 1,000 files fill the limit, so the last five are not
    // requested, and truncated tells the caller of the gap.
    EXPECT_EQ(requests_to("storage"), 21u);  // T, then 20 of its parts
}

TEST_F(FolderListingTest, DeepListingListsAFolderReachedTwiceOnce) {
    // " sub " and "sub" both name /Storage/D/sub once trimmed.
    script_listing("/Storage/D", {{"entries", {{{"name", "sub"}, {"size", -1}}, {{"name", " sub "}, {"size", -1}},
                                              {{"name", "top.jpg"}, {"size", 1}}}}});
    script_listing("/Storage/D/sub", {{"entries", {{{"name", "inner.jpg"}, {"size", 1}}}}});
    auto deep_listing = deep("/Storage/D");
    ASSERT_TRUE(deep_listing) << deep_listing.error().message;
    // A folder's own files come before those of its subfolders: top.jpg leads although "sub"
    // stands ahead of it in the listing.
    EXPECT_EQ(names(deep_listing->files), (std::vector<std::string>{"top.jpg", "inner.jpg"}));
    EXPECT_EQ(deep_listing->folders.size(), 2u);
    EXPECT_FALSE(deep_listing->truncated);
    EXPECT_EQ(requests_to("storage"), 2u);

    // Only kept items, and a start folder with a shallow watch is not descended.
    state->pins.set({{"/Storage/D", "keep"}, {"/Storage/D/top.jpg", "lazy"}});
    state->watches.set({{"/Storage/D", WatchSpan{0, 0, 1, false, "", ""}}});
    auto kept = deep("/Storage/D", KeepOnly::Yes);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->files.empty());
    EXPECT_EQ(kept->folders.size(), 2u);
    // One more than the 2 so far: /Storage/D was listed again and its subfolder was not.
    EXPECT_EQ(requests_to("storage"), 3u);

    // A listing error anywhere ends the walk with it.
    script_listing("/Storage/D/sub", {{"status", 403}, {"body", "no"}});
    // The watch and pins are still set, but without KeepOnly they do not hold the walk back; it
    // goes down into sub and meets the 403.
    auto failed = deep("/Storage/D");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), BridgeError::storage("no", 403));
}

}  // namespace
}  // namespace fl::finder
