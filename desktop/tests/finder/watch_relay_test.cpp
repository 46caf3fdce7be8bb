// Watch relays into a real local folder, with the test service as Storage.
#include "finder/keep_local.hpp"
#include "finder/watch_relay.hpp"
#include "loop_fixture.hpp"
#include "storage/storage_download.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fl::finder {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file, so tests check
// for existence wherever the difference matters.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WatchRelayTest : public testing::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        folder = temp.path() / "Relay";
        // The relay folder has to exist beforehand: a relay into a missing one is reported as a
        // failure and the folder is not created.
        fs::create_directories(folder);
        relay_to("copy", folder.string());
    }
    void relay_to(std::string mode, std::string target, bool nested = true) {
        // Replaces the whole map, so there is one watch at a time, and a test that wants another
        // mode or folder just calls this again.
        state->watches.set({{std::string{kept}, WatchSpan{0, 0, 1, nested, std::move(mode), std::move(target)}}});
    }
    static FinderItemRecord record(std::string path, std::int64_t size, std::string name = "") {
        FinderItemRecord item;
        // Has to come before the path is moved away on the next line. Without a given name the
        // last part of the path is used, so "/Storage/K/a.jpg" gives "a.jpg".
        item.name = name.empty() ? path.substr(path.rfind('/') + 1) : std::move(name);
        item.path = std::move(path);
        item.size = size;
        item.policy = "keep";
        return item;
    }
    // Seeds the file in Storage and starts its relay.
    FinderItemRecord relay(const std::string& path, const std::string& bytes) {
        service.seed_file(credential, path, bytes);
        // The listed size equals the seeded bytes. A relay compares the two, so tests that want a
        // mismatch build the record themselves.
        FinderItemRecord item = record(path, static_cast<std::int64_t>(bytes.size()));
        start_watch_relay(*state, item);
        return item;
    }
    bool running(const std::string& path) const { return state->relays_running.copy().contains(path); }
    std::vector<std::string> failures() const {
        std::vector<std::string> messages;
        for (const auto& payload : payloads("finder-watch-relay-failed")) messages.push_back(payload.at("message"));
        return messages;
    }
    std::map<std::string, std::string> files_in_relay() const {
        std::map<std::string, std::string> found;
        // Temporary ".part" files are included, so a test that counts files has to wait until they
        // are gone.
        for (const auto& entry : fs::directory_iterator(folder)) found[entry.path().filename().string()] = read_text(entry.path());
        return found;
    }

    fs::path folder;
};

TEST_F(WatchRelayTest, RulesTakeTheLongestCoveringWatch) {
    // For "/Storage/A/B/x.jpg" both A and A/B cover the file and the longer path wins. The watches
    // on C and D cannot relay, so they are passed over and files below them fall back to A/B.
    const Watches watches{
        {"/Storage/A", WatchSpan{0, 0, 1, true, "copy", "/outer"}},
        {"/Storage/A/B", WatchSpan{0, 0, 1, true, "move", "/inner"}},
        {"/Storage/A/B/C", WatchSpan{0, 0, 1, true, "copy", "  "}},   // no folder: no relay
        {"/Storage/A/B/D", WatchSpan{0, 0, 1, true, "mirror", "/x"}},  // no mode: no relay
        {"/Storage/S", WatchSpan{0, 0, 1, false, "copy", "/shallow"}},
    };
    // The watch on S is not nested, so it takes direct children and leaves "deep/x.jpg" without a
    // rule. A watch does not cover its own folder path either, hence no rule for "/Storage/A".
    const struct {
        std::string path;
        std::optional<std::string> folder;
    } cases[] = {
        {"/Storage/A/x.jpg", "/outer"},      {"/Storage/A/B/x.jpg", "/inner"}, {"/Storage/A/B/C/x.jpg", "/inner"},
        {"/Storage/A/B/D/x.jpg", "/inner"},  {"/Storage/S/x.jpg", "/shallow"}, {"/Storage/S/deep/x.jpg", std::nullopt},
        {"/Storage/Other/x.jpg", std::nullopt}, {"/Storage/A", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rule = relay_rule_for(c.path, watches);
        EXPECT_EQ(rule ? std::optional{rule->folder} : std::nullopt, c.folder) << c.path;
    }
    // The mode has to come from the same watch as the folder; the outer watch says copy.
    EXPECT_EQ(relay_rule_for("/Storage/A/B/x.jpg", watches)->mode, RelayMode::Move);
}

TEST_F(WatchRelayTest, CopyTakesAFreeNameAndRunsOncePerPath) {
    // Numbers 0 to 2 are all taken, the last by nothing more than a ".part" file. That name counts
    // as taken too, since using it would overwrite someone's partial file, so the copy becomes "a
    // (3).jpg".
    std::ofstream(folder / "a.jpg") << "mine";
    std::ofstream(folder / "a (1).jpg") << "mine too";
    std::ofstream(folder / "a (2).jpg.part") << "someone's part";
    const auto item = relay("/Storage/K/a.jpg", "relayed bytes");
    start_watch_relay(*state, item);  // a second start while it runs does nothing
    // The final name can show up while the ".part" file is still there, so both conditions are
    // needed before the files are counted.
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "a (3).jpg") && !fs::exists(folder / "a (3).jpg.part"); }));
    EXPECT_EQ(files_in_relay(), (std::map<std::string, std::string>{{"a.jpg", "mine"},
                                                                     {"a (1).jpg", "mine too"},
                                                                     {"a (2).jpg.part", "someone's part"},
                                                                     {"a (3).jpg", "relayed bytes"}}));
    // A finished copy stays running, so later listings do not copy it again.
    EXPECT_TRUE(running("/Storage/K/a.jpg"));
    start_watch_relay(*state, item);
    // A copy that does not happen gives no signal to wait for, so the test allows it time to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(files_in_relay().size(), 4u);
    EXPECT_EQ(service.item_kind(credential, "/Storage/K/a.jpg"), "file");
}

TEST_F(WatchRelayTest, SameNamedFilesAtOnceGetTwoNames) {
    relay("/Storage/K/x/photo.jpg", "from x");
    relay("/Storage/K/y/photo.jpg", "from y");
    // Waiting for exactly two files also waits for the ".part" files to go.
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "photo.jpg") && fs::exists(folder / "photo (1).jpg") &&
                                        files_in_relay().size() == 2; }));
    const auto files = files_in_relay();
    EXPECT_TRUE(files.contains("photo.jpg") && files.contains("photo (1).jpg"));
    // Either relay may get the plain name first, so the contents are compared as a set and not by
    // file name.
    std::set<std::string> contents;
    for (const auto& [name, text] : files) contents.insert(text);
    EXPECT_EQ(contents, (std::set<std::string>{"from x", "from y"}));
}

TEST_F(WatchRelayTest, MoveDeletesTheOriginalAfterASavedCopy) {
    relay_to("move", folder.string());
    // Puts the path on the pending list, so that the check further down proves the move took it
    // off.
    queue_pending(*state, "/Storage/K/m.jpg");
    relay("/Storage/K/m.jpg", "move me");
    // Unlike a finished copy, a finished move gives up its running mark. That makes this a usable
    // signal that the original has been dealt with too.
    ASSERT_TRUE(eventually([&] { return !running("/Storage/K/m.jpg"); }));
    EXPECT_EQ(read_text(folder / "m.jpg"), "move me");
    EXPECT_FALSE(service.item_kind(credential, "/Storage/K/m.jpg"));
    EXPECT_TRUE(pending().empty());
    // The deletion is also entered in the change log, as its newest entry.
    EXPECT_TRUE(state->change_log.copy().entries.back().deleted);
    EXPECT_TRUE(failures().empty());
}

TEST_F(WatchRelayTest, MoveKeepsTheOriginalWhenStorageKeepsIt) {
    relay_to("move", folder.string());
    // Scripted before the relay starts, because the delete follows the copy without a pause.
    script_storage("files", {{"method", "DELETE"}, {"status", 500}, {"body", "delete refused"}});
    relay("/Storage/K/stay.jpg", "stay");
    ASSERT_TRUE(eventually([&] { return !failures().empty(); }));
    EXPECT_EQ(failures(), std::vector<std::string>{"Saved the copy, but could not remove the original: delete refused"});
    EXPECT_EQ(read_text(folder / "stay.jpg"), "stay");
    // The copy is already saved, so the path stays running and is not listed for a retry. A retry
    // would save the same file again under another name, such as "stay (1).jpg".
    EXPECT_TRUE(running("/Storage/K/stay.jpg"));
    EXPECT_FALSE(state->relays_failed.copy().contains("/Storage/K/stay.jpg"));
    EXPECT_EQ(service.item_kind(credential, "/Storage/K/stay.jpg"), "file");
}

TEST_F(WatchRelayTest, MoveOfAnObjectStoreFileAsksTheService) {
    service.object_account(credential, {{{"path", "/Storage/K/obj.jpg"}, {"text", "object bytes"}}});
    relay_to("move", folder.string());
    // Started directly because relay() would also seed the file at the storage server. The size
    // has to match the text: "object bytes" is 12 bytes.
    start_watch_relay(*state, record("/Storage/K/obj.jpg", 12));
    ASSERT_TRUE(eventually([&] { return !running("/Storage/K/obj.jpg"); }));
    EXPECT_EQ(read_text(folder / "obj.jpg"), "object bytes");
    auto listed = list(std::string{kept});
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());  // gone from the object store, not only "missing" at the storage server
}

TEST_F(WatchRelayTest, MoveOfAShortCopyPublishesNothingAndKeepsTheOriginal) {
    relay_to("move", folder.string());
    service.seed_file(credential, "/Storage/K/grown.jpg", "longer than listed");
    // The listing says 4 bytes but the file has 18. A move must not delete the original on the
    // strength of a copy that differs from what was listed.
    start_watch_relay(*state, record("/Storage/K/grown.jpg", 4));
    ASSERT_TRUE(eventually([&] { return !failures().empty(); }));
    EXPECT_TRUE(failures()[0].starts_with("Could not read the file: "));
    // Not even a ".part" file may remain.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(service.item_kind(credential, "/Storage/K/grown.jpg"), "file");
    EXPECT_TRUE(state->relays_failed.copy().contains("/Storage/K/grown.jpg"));
}

TEST_F(WatchRelayTest, FailuresAreReportedAndRetriedLater) {
    const struct {
        std::string name;
        std::string target;  // relay folder
        std::string listed_name;
        bool seeded;
        std::string message;
    } cases[] = {
        {"relative folder", "Relay", "", true, "Choose a folder on this Mac."},
        {"deleted folder", (temp.path() / "gone").string(), "", true, "Choose a folder on this Mac."},
        {"blank name", "", " \t", true, "That file name cannot be saved on this Mac."},
        {"dot name", "", "..", true, "That file name cannot be saved on this Mac."},
        {"not in Storage", "", "", false, "That file is no longer in Storage."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index makes a path of its own, "fail-0" to "fail-4", so marks left by one row
        // cannot hold back the next.
        const std::string path = "/Storage/K/fail-" + std::to_string(&c - cases) + ".jpg";
        // An empty target stands for the working relay folder. An empty listed name likewise falls
        // back to the name in the path, while " \t" is not empty and is passed on as it is.
        relay_to("copy", c.target.empty() ? folder.string() : c.target);
        if (c.seeded) service.seed_file(credential, path, "x");
        // Messages from earlier rows stay in the list, so the wait is for the count to grow.
        const std::size_t before = failures().size();
        start_watch_relay(*state, record(path, 1, c.listed_name));
        ASSERT_TRUE(eventually([&] { return failures().size() > before; }));
        EXPECT_EQ(failures().back(), c.message);
        // These checks run as soon as the message is seen, so the relay has to update both sets
        // before it reports.
        EXPECT_TRUE(state->relays_failed.copy().contains(path));
        EXPECT_FALSE(running(path));
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(WatchRelayTest, UsedUpAllowanceTellsTheWindowsOnce) {
    // The stopped answer is given twice, once for each relay below.
    script_service("/api/storage/files", {{"action", "download"}, {"status", 200}, {"json", {{"stopped", true}}}, {"times", 2}});
    relay("/Storage/K/q1.jpg", "1");
    relay("/Storage/K/q2.jpg", "2");
    ASSERT_TRUE(eventually([&] { return failures().size() == 2; }));
    // Both relays fail for the same reason, so it does not matter which of them reported first.
    EXPECT_NE(failures()[0].find("download allowance"), std::string::npos);
    EXPECT_EQ(payloads("storage-limit").size(), 1u);
}

TEST_F(WatchRelayTest, RelaysWaitForATransferSlot) {
    // Takes slots until none is free. Each slot is held for as long as its object lives, so they
    // are moved into the vector.
    std::vector<storage::TransferSlot> held;
    while (auto slot = state->pacer->try_acquire_transfer_slot()) held.push_back(std::move(*slot));
    relay("/Storage/K/waits.jpg", "w");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The relay must wait before it creates anything in the folder, its ".part" file included.
    EXPECT_TRUE(fs::is_empty(folder));
    // Destroying the slots gives them back, and the waiting relay goes on without being started
    // again.
    held.clear();
    EXPECT_TRUE(eventually([&] { return fs::exists(folder / "waits.jpg"); }));
}

TEST(DownloadTimeLimit, GrowsWithTheSizeFromTenMinutes) {
    // Ten minutes is the floor, reached exactly at size 0. At 4'000'000'000 bytes the limit is
    // over an hour, so a download averaging about 1.1 MB a second still finishes in time.
    EXPECT_EQ(storage::download_time_limit(0), std::chrono::seconds(600));
    EXPECT_GE(storage::download_time_limit(1000), std::chrono::seconds(600));
    EXPECT_GT(storage::download_time_limit(4'000'000'000), std::chrono::seconds(3600));
}

}  // namespace
}  // namespace fl::finder
