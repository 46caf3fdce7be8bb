// The real camlink against libgphoto2's directory driver on a folder laid out like a card.
#include "child_process.hpp"
#include "support/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

namespace fl::camlink::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// These four lines are compared as whole strings, so a change of wording or key order in the tool
// must be repeated here.
const std::string waiting = R"({"event":"status","state":"waiting","message":"Waiting for a camera. Not ready to shoot yet."})";
const std::string connecting =
    R"({"event":"status","state":"connecting","name":"Directory Browse","message":"Connecting to Directory Browse. Not ready to shoot yet."})";
const std::string catalogued =
    R"({"event":"status","state":"connecting","name":"Directory Browse","message":"Connecting to Directory Browse. The camera is still opening. Do not shoot yet."})";
const std::string ready =
    R"({"event":"status","state":"ready","name":"Directory Browse","message":"Connected to Directory Browse. Ready to shoot."})";

void write_file(const fs::path& path, std::size_t size, std::time_t modified) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'p');
    // The temporary stream has closed by the end of the previous statement. Setting the time while
    // it was still open could be undone by its last write.
    const ::utimbuf times{modified, modified};
    ::utime(path.c_str(), &times);
}

class CamlinkBinary : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path roll = card / "DCIM" / "100TEST";
        write_file(roll / "OLD_0001.JPG", 10, start - 3600);
        // Exactly 5 s before the start is already old, because the rule asks for a difference
        // greater than -5 s. The next file, at -3 s, passes.
        write_file(roll / "EDGE_0002.JPG", 11, start - 5);
        write_file(roll / "NEW_0003.JPG", 12, start - 3);
        write_file(roll / "NEW_0004.JPG", 13, start + 1);
        write_file(roll / "CLIP_0005.MOV", 14, start);
        write_file(roll / "COPY_0006.JPG", 15, start - 2);
        write_file(roll / "CLASH_0007.JPG", 16, start - 1);
        // Left by an earlier session: one the same, one only of the same name.
        write_file(shots / "COPY_0006-2.JPG", 15, start - 100);
        // The card's CLASH_0007.JPG has 16 bytes against 99 here, so it is no copy and lands as
        // CLASH_0007-2.JPG. COPY_0006.JPG matches COPY_0006-2.JPG at 15 bytes and is skipped.
        write_file(shots / "CLASH_0007.JPG", 99, start - 100);
    }
    // Any mode other than "delete" leaves the card alone, so "keep" needs no meaning of its own in
    // the tool.
    std::unique_ptr<ChildProcess> run(const std::string& mode) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{CAMLINK_PATH, shots.string(), mode, std::to_string(start)},
            std::vector<std::pair<std::string, std::string>>{{"FL_CAMLINK_TEST_CARD", card.string()}});
    }

    // Uses the key order of serialize and the same compact form, so the result can be compared
    // with a raw output line.
    std::string file_line(const std::string& name, std::int64_t size) const {
        return nlohmann::ordered_json{{"event", "file"}, {"name", name}, {"path", (shots / name).string()}, {"size", size}}
            .dump();
    }

    // Reads lines until the ready line and count file lines have come; status lines in
    // order, file lines as a set (downloads finish in their own order).
    void read_until_ready(ChildProcess& tool, std::size_t files, std::vector<std::string>& status,
                          std::set<std::string>& landed) {
        // Both counts must be reached, since file lines may come before or after the ready line.
        // An error line would be counted as a status line and so break the expected sequence.
        while (status.size() < 4 || landed.size() < files) {
            // The 15 s limit applies to each line, not to the whole read.
            const auto line = tool.next_line(15s);
            ASSERT_TRUE(line) << "camlink went quiet; errors: " << tool.errors();
            if (line->find(R"("event":"file")") != std::string::npos) {
                landed.insert(*line);
            } else {
                status.push_back(*line);
            }
        }
    }

    // Taken once per test, so that the file ages in SetUp and the start argument given to the tool
    // count from the same second.
    std::time_t start = std::time(nullptr);
    fl::testing::TempFolder card_folder{"camlink-card-"};
    // Initialised from card_folder, which must therefore stay declared above it; shots depends on
    // shots_folder in the same way.
    fs::path card = card_folder.path();
    fl::testing::TempFolder shots_folder{"camlink-shots-"};
    fs::path shots = shots_folder.path();
};

TEST_F(CamlinkBinary, DownloadsTheSessionsShotsUnderFreeNamesAndKeepsTheCard) {
    auto tool = run("keep");
    std::vector<std::string> status;
    std::set<std::string> landed;
    read_until_ready(*tool, 3, status, landed);
    EXPECT_THAT(status, ElementsAre(waiting, connecting, catalogued, ready));
    // Three of the seven card files remain: two are too old, one is a video and one was copied
    // before.
    EXPECT_EQ(landed, (std::set<std::string>{file_line("NEW_0003.JPG", 12), file_line("NEW_0004.JPG", 13),
                                             file_line("CLASH_0007-2.JPG", 16)}));
    EXPECT_FALSE(fs::exists(shots / "OLD_0001.JPG"));
    EXPECT_FALSE(fs::exists(shots / "EDGE_0002.JPG"));
    EXPECT_FALSE(fs::exists(shots / "CLIP_0005.MOV"));
    EXPECT_FALSE(fs::exists(shots / "COPY_0006.JPG"));
    EXPECT_EQ(fs::file_size(shots / "CLASH_0007.JPG"), 99u) << "an earlier file is never replaced";

    // A shot that reaches the card during the session is new whatever its date says.
    write_file(card / "DCIM" / "100TEST" / "OLD_0001-NEW.JPG", 17, start - 7200);
    // Waiting for the line also waits for the tool to notice the new file. Its date is two hours
    // before the start, but an item added after the catalogue skips the date check.
    const auto line = tool->next_line(15s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, file_line("OLD_0001-NEW.JPG", 17));
    EXPECT_TRUE(fs::exists(card / "DCIM" / "100TEST" / "NEW_0003.JPG"));

    // Taking the card away leaves the tool waiting.
    fs::remove_all(card);
    // The very next line has to be the waiting line, so an error line written on removal would
    // fail the test.
    const auto after = tool->next_line(15s);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, waiting);
}

TEST_F(CamlinkBinary, DeleteTakesOnlyTheDownloadedShotsOffTheCard) {
    auto tool = run("delete");
    std::vector<std::string> status;
    std::set<std::string> landed;
    read_until_ready(*tool, 3, status, landed);
    const fs::path roll = card / "DCIM" / "100TEST";
    // The card is checked as soon as the file lines are read, so this relies on each deletion
    // being finished before its line is written.
    EXPECT_FALSE(fs::exists(roll / "NEW_0003.JPG"));
    EXPECT_FALSE(fs::exists(roll / "NEW_0004.JPG"));
    // Deleted under its card name, although the download landed as CLASH_0007-2.JPG.
    EXPECT_FALSE(fs::exists(roll / "CLASH_0007.JPG"));
    // COPY_0006.JPG stays although the folder holds a copy, because deletion is an option of the
    // download request and this file is never requested.
    for (const auto* kept : {"OLD_0001.JPG", "EDGE_0002.JPG", "CLIP_0005.MOV", "COPY_0006.JPG"}) {
        EXPECT_TRUE(fs::exists(roll / kept)) << kept;
    }
}

TEST_F(CamlinkBinary, WithoutAFolderItExitsWithStatusTwo) {
    ChildProcess tool({CAMLINK_PATH}, {});
    EXPECT_EQ(tool.wait(), 2);
    EXPECT_EQ(tool.errors(), "missing destination folder\n");
    // The process has already ended, so a short wait is enough to show that standard output stayed
    // empty.
    EXPECT_FALSE(tool.next_line(100ms));
}

}  // namespace
}  // namespace fl::camlink::testing
