// The staging folder: which staged files are accepted, the sidecars written beside them, and
// what a drive start makes of the folder over two starts.
#include "finder/finder_fixture.hpp"
#include "finder/upload_queue.hpp"
#include "finder/upload_staging.hpp"
#include "support/scoped_home.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

namespace fl::finder {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class StagingTest : public testing::FinderStateTest {
protected:
    void SetUp() override {
        testing::FinderStateTest::SetUp();
        // Dereferenced without a check, which holds because the scoped home is in place; with HOME
        // unset the result is empty, as WithoutHomeNothingIsStaged shows.
        folder = *staging_folder();
        fs::create_directories(folder);
    }

    // Writes a staged file without a sidecar and returns its path. The default content is five
    // bytes, which is the size the sidecar test gives its job.
    fs::path stage(std::string_view name, std::string_view bytes = "12345") const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    void put(const fs::path& file, std::string_view bytes) const { std::ofstream(file, std::ios::binary) << bytes; }
    static std::string text(const fs::path& file) { return platform::read_state_file(file); }
    // Waits until no job of the state is queued or running.
    void settle() const {
        // Polls up to 500 times at 10 ms, so about five seconds. The ASSERT after the loop leaves
        // only this helper; the calling test goes on with its own checks.
        for (int i = 0; i < 500 && busy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(busy());
    }
    // A job is queued or running; a running job counts until its ending is complete.
    bool busy() const { return !state->job_paths.copy().empty() || !state->upload_queue.copy().running.empty(); }

    // Members are built before SetUp runs, so staging_folder() there already resolves inside this
    // home and not the user's.
    fl::testing::ScopedHome home;
    fs::path folder;
};

TEST_F(StagingTest, StagedFileChecks) {
    const std::string uuid = "0F6C4B44-5D4A-4C1E-9E0B-6B8D2F1A7C3E";
    stage(uuid);
    // Names of 8 to 80 characters pass: "eightnam" has 8 and the next has 80, while "sevennm" has
    // 7 and the last has 81. "staged-file.jpg" has an accepted length of 15, so its dot is what
    // gets it refused.
    stage("eightnam");
    stage(std::string(80, 'n'));
    stage("sevennm");
    stage(std::string(81, 'n'));
    stage("staged-file.jpg");
    // The name "inside-sub" would pass on its own; the file is refused because its parent is a
    // subfolder and not the staging folder itself.
    fs::create_directories(folder / "sub");
    stage("sub/inside-sub");
    fs::create_directories(folder / "a-folder-name");
    const fs::path outside = temp.path() / "outside-file";
    put(outside, "x");
    // Links are judged by where they end. This one lies in the folder but resolves outside and is
    // refused; the next lies outside but resolves to a staged file and is accepted.
    fs::create_symlink(outside, folder / "link-leaving");
    fs::create_symlink(folder / uuid, temp.path() / "link-coming-in");

    const std::string outside_text = "The staged upload is outside Ferry Lane.";
    const std::string name_text = "The staged upload name was not accepted.";
    const std::string missing_text = "The staged upload is missing.";
    const struct {
        std::string local;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {(folder / uuid).string(), ""},
        {(folder / "eightnam").string(), ""},
        {(folder / std::string(80, 'n')).string(), ""},
        {(temp.path() / "link-coming-in").string(), ""},
        {(folder / "sevennm").string(), name_text},
        {(folder / std::string(81, 'n')).string(), name_text},
        {(folder / "staged-file.jpg").string(), name_text},
        {(folder / "sub/inside-sub").string(), outside_text},
        {(folder / "a-folder-name").string(), outside_text},
        {(folder / "link-leaving").string(), outside_text},
        {outside.string(), outside_text},
        {"", missing_text},
        {(folder / "not-there-at-all").string(), missing_text},
    };
    for (const auto& c : cases) {
        const auto checked = check_staged_upload(c.local);
        if (c.refusal.empty()) {
            // An ASSERT, because the next line dereferences the result.
            ASSERT_TRUE(checked) << c.local << ": " << checked.error().message;
            // The accepted path comes back resolved. The folder needs the same treatment here,
            // since a temporary folder can itself be reached through a link, as on macOS.
            EXPECT_EQ(checked->parent_path(), fs::canonical(folder)) << c.local;
        } else {
            ASSERT_FALSE(checked) << c.local;
            EXPECT_EQ(checked.error().status, 400) << c.local;
            EXPECT_EQ(checked.error().message, c.refusal) << c.local;
        }
    }
}

TEST_F(StagingTest, WithoutHomeNothingIsStaged) {
    // Removes HOME on top of the fixture's home until the test ends. The message is then about
    // staging as a whole and not the text for a missing file, although nothing was put at that
    // path.
    fl::testing::ScopedEnv no_home{"HOME", std::nullopt};
    EXPECT_FALSE(staging_folder());
    EXPECT_EQ(check_staged_upload("/tmp/whatever").error().message, "Could not stage that upload.");
}

TEST_F(StagingTest, SidecarsAreWrittenWholeAndRewritten) {
    // The staged name equals the id on purpose: write_upload_sidecar works beside the staged path,
    // while rewrite_upload_sidecar is given just the id. Both reach the same sidecar only when the
    // names agree.
    const UploadJob job{"job-00001", "/Storage/A/f.jpg", stage("job-00001"), 5, true};
    // The old sidecar is a link to another file: a write into it would change that file too.
    put(folder / "witness", "old");
    fs::create_hard_link(folder / "witness", folder / "job-00001.json");
    ASSERT_TRUE(write_upload_sidecar(job));
    EXPECT_EQ(text(folder / "job-00001.json"), R"({"path":"/Storage/A/f.jpg","size":5})");
    // Two hard-linked names can differ in content only if the sidecar was replaced by a new file
    // and not written in place.
    EXPECT_EQ(text(folder / "witness"), "old");

    // Without a size the recorded one is kept, here 5. A given size replaces it, here 9. With no
    // sidecar to read from, as for job-00002, one is created with size 0.
    rewrite_upload_sidecar("job-00001", "/Storage/B/f.jpg", std::nullopt);
    EXPECT_EQ(text(folder / "job-00001.json"), R"({"path":"/Storage/B/f.jpg","size":5})");
    rewrite_upload_sidecar("job-00001", "/Storage/C/f.jpg", 9);
    EXPECT_EQ(text(folder / "job-00001.json"), R"({"path":"/Storage/C/f.jpg","size":9})");
    rewrite_upload_sidecar("job-00002", "/Storage/D/g.jpg", std::nullopt);
    EXPECT_EQ(text(folder / "job-00002.json"), R"({"path":"/Storage/D/g.jpg","size":0})");

    remove_staged_upload(job);
    EXPECT_FALSE(fs::exists(folder / "job-00001"));
    EXPECT_FALSE(fs::exists(folder / "job-00001.json"));

    put(temp.path() / "a-file", "");
    // The staged path runs through a regular file, so creating anything there fails whatever
    // permissions the user running the test has.
    const UploadJob blocked{"job-00003", "/Storage/x", temp.path() / "a-file" / "job-00003", 1, true};
    const auto refused = write_upload_sidecar(blocked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 500);
    EXPECT_THAT(refused.error().message, ::testing::StartsWith("Could not stage that upload: "));
}

TEST_F(StagingTest, StagedFilesWithoutSidecarGoAtTheSecondStart) {
    stage("orphan-file");
    stage("claimed-later");
    // The first start deletes nothing and only notes both names. The second deletes a noted file
    // if it still has no sidecar: "orphan-file" goes, "claimed-later" stays because a sidecar
    // appeared in between.
    restore_staged_uploads(*state);
    // Parsing ignores spacing, but array order still counts, so the list has to be sorted.
    EXPECT_EQ(json::parse(text(folder / "orphans.json")), json::parse(R"(["claimed-later","orphan-file"])"));
    EXPECT_TRUE(fs::exists(folder / "orphan-file"));

    put(folder / "claimed-later.json", R"({"path":"/Storage/outside/../x"})");  // refused path: left alone
    restore_staged_uploads(*state);
    EXPECT_FALSE(fs::exists(folder / "orphan-file"));
    EXPECT_TRUE(fs::exists(folder / "claimed-later"));
    EXPECT_TRUE(fs::exists(folder / "claimed-later.json"));
    // The list is made anew at this start, so neither the deleted name nor the claimed one carries
    // over.
    EXPECT_EQ(text(folder / "orphans.json"), "[]");
}

TEST_F(StagingTest, SidecarsAreQueuedAgainOrCleared) {
    // Recorded sizes of -1 and 1.5 are unusable, so the size is taken from the staged file: "abc"
    // gives 3 and "abcd" gives 4.
    stage("sized-minus", "abc");
    put(folder / "sized-minus.json", R"({"path":"/Storage/m.jpg","size":-1})");
    stage("sized-float", "abcd");
    put(folder / "sized-float.json", R"({"path":"/Storage/f.jpg","size":1.5})");
    // Three sidecars that cannot be queued end differently: one whose staged file is gone is
    // removed, one cut off in mid-text is removed, and valid JSON that is not an object is left
    // where it is.
    put(folder / "file-gone.json", R"({"path":"/Storage/g.jpg","size":1})");
    stage("torn-json", "x");
    put(folder / "torn-json.json", R"({"path":"/Stor)");
    put(folder / "an-array.json", "[1]");

    restore_staged_uploads(*state);
    // Taken once, before settle(), because restored jobs may already be running and changing the
    // records.
    const auto uploads = state->uploads.copy();
    ASSERT_TRUE(uploads.contains("/Storage/m.jpg"));
    EXPECT_EQ(uploads.at("/Storage/m.jpg").size, 3u);
    EXPECT_EQ(uploads.at("/Storage/f.jpg").size, 4u);
    EXPECT_FALSE(uploads.contains("/Storage/g.jpg"));
    EXPECT_FALSE(fs::exists(folder / "file-gone.json"));
    EXPECT_FALSE(fs::exists(folder / "torn-json.json"));
    EXPECT_TRUE(fs::exists(folder / "an-array.json"));

    // Without a session the restored jobs fail, are not retried, and clear their staged files;
    // restored jobs were never counted.
    settle();
    EXPECT_EQ(state->uploads.copy().at("/Storage/m.jpg").state, "upload-failed");
    EXPECT_EQ(state->presence.copy().at("/Storage/m.jpg").state, "upload-failed");
    EXPECT_FALSE(fs::exists(folder / "sized-minus"));
    EXPECT_FALSE(fs::exists(folder / "sized-minus.json"));
    EXPECT_EQ(state->queued_bytes.load(), 0u);
}

TEST(StagingSidecarText, Readers) {
    // Text that does not parse and JSON that is not an object are reported apart, because a
    // restore removes the first kind of sidecar and keeps the second.
    EXPECT_TRUE(parse_upload_sidecar("{").invalid_json);
    EXPECT_FALSE(parse_upload_sidecar("[]").object);
    const SidecarText full = parse_upload_sidecar(R"({"path":"/Storage/a","size":7})");
    EXPECT_EQ(full.path, "/Storage/a");
    EXPECT_EQ(full.size, 7u);
    EXPECT_FALSE(parse_upload_sidecar(R"({"path":3,"size":-1})").path);
    // A negative size has to come back empty; converted to unsigned it would be an enormous byte
    // count.
    EXPECT_FALSE(parse_upload_sidecar(R"({"size":-1})").size);
    // The number is dropped without losing the names around it, and a value that is not an array
    // gives an empty set.
    EXPECT_EQ(parse_orphans(R"(["b","a",3])"), (PathSet{"a", "b"}));
    EXPECT_TRUE(parse_orphans(R"({"a":1})").empty());
}

}  // namespace
}  // namespace fl::finder
