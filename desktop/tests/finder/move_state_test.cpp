// What follows a move in Storage: upload state before the rename (and back after a refusal),
// cached state after it, and the versions held for the moved items.
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/finder_fixture.hpp"
#include "finder/move_state.hpp"
#include "finder/upload_staging.hpp"
#include "finder/upload_state.hpp"
#include "platform/state_file.hpp"
#include "support/scoped_home.hpp"

namespace fl::finder {
namespace {

class MoveStateTest : public testing::FinderStateTest {
protected:
    fl::testing::ScopedHome home;
};

// A prefix matches only where it ends at a slash or at the end of the path. /Storage/AB begins
// with the text /Storage/A but is a sibling, and /Storage is the parent, so neither is rebased.
TEST(RebasePath, WholeSegmentsOnly) {
    const struct {
        std::string_view path;
        std::optional<std::string> rebased;
    } cases[] = {
        {"/Storage/A/x", "/Storage/B/x"},
        {"/Storage/A", "/Storage/B"},
        {"/Storage/AB", std::nullopt},
        {"/Storage", std::nullopt},
        {"/Storage/A/x/y", "/Storage/B/x/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(rebase_path(c.path, "/Storage/A", "/Storage/B"), c.rebased) << c.path;
}

TEST_F(MoveStateTest, QueuedUploadFollowsAFolderMoveAndComesBack) {
    const auto folder = *staging_folder();
    const UploadJob job{"job-moving-1", "/Storage/A/f.jpg", folder / "job-moving-1", 4, true};
    // The same job is entered in each place the move has to rewrite: the sidecar on disk, the path
    // by job id, the queue, the upload marks and the busy mark. If one kept the old path, the
    // upload and its records would disagree.
    ASSERT_TRUE(write_upload_sidecar(job));
    state->job_paths.with([&](auto& paths) { paths[job.id] = job.path; });
    state->upload_queue.with([&](UploadQueue& queue) { queue.jobs.push_back(job); });
    mark_uploading(*state, job.path, 4);
    begin_path_activity(*state, job.path);
    set_presence(*state, "/Storage/A/fetching.jpg", "downloading", "1:1");

    const MovedUploads moved = move_upload_state(*state, "/Storage/A", "/Storage/B");
    EXPECT_FALSE(moved.empty());
    EXPECT_EQ(state->job_paths.copy().at(job.id), "/Storage/B/f.jpg");
    EXPECT_EQ(state->upload_queue.copy().jobs.front().path, "/Storage/B/f.jpg");
    EXPECT_TRUE(state->uploads.copy().contains("/Storage/B/f.jpg"));
    EXPECT_EQ(platform::read_state_file(folder / "job-moving-1.json"), R"({"path":"/Storage/B/f.jpg","size":4})");
    EXPECT_TRUE(path_busy(*state, "/Storage/B/f.jpg"));
    EXPECT_FALSE(state->presence.copy().contains("/Storage/A/fetching.jpg"));  // a download does not follow
    // The old path stays in the list and the new one follows it.
    EXPECT_EQ(state->uploaded.copy(), (std::deque<std::string>{"/Storage/A/f.jpg", "/Storage/B/f.jpg"}));

    // The value returned by the move is what makes the way back possible, so a caller must keep it
    // until the rename has been accepted. Restoring also rewrites the sidecar, not just the state
    // in memory.
    restore_upload_state(*state, moved);
    EXPECT_EQ(state->job_paths.copy().at(job.id), "/Storage/A/f.jpg");
    EXPECT_EQ(state->upload_queue.copy().jobs.front().path, "/Storage/A/f.jpg");
    EXPECT_TRUE(state->uploads.copy().contains("/Storage/A/f.jpg"));
    EXPECT_EQ(state->presence.copy().at("/Storage/A/f.jpg").state, "uploading");
    EXPECT_EQ(platform::read_state_file(folder / "job-moving-1.json"), R"({"path":"/Storage/A/f.jpg","size":4})");
}

TEST_F(MoveStateTest, CachedStateMovesAndVersionsAreHeld) {
    // /Storage/A/1 is marked as downloading below and comes out first, as /Storage/B/1.
    // /Storage/A/2 becomes /Storage/B/2, which is already in the list, so the two collapse into
    // one entry: four entries become three.
    state->pending.set({"/Storage/z", "/Storage/A/1", "/Storage/A/2", "/Storage/B/2"});
    set_presence(*state, "/Storage/A/1", "downloading", "v1");
    state->listings.with([](Listings& listings) { listings["/Storage/A"] = {{"/Storage/A/3", "v3"}}; });

    const PathSet affected = move_cached_state(*state, "/Storage/A", "/Storage/B");
    const PendingList pending = state->pending.copy();
    EXPECT_EQ(std::vector<std::string>(pending.begin(), pending.end()),
              (std::vector<std::string>{"/Storage/B/1", "/Storage/z", "/Storage/B/2"}));
    EXPECT_EQ(state->presence.copy().at("/Storage/B/1").state, "downloading");
    // The set holds the folder and each item known beneath it, under both old and new paths. Item
    // 1 is known from the pending list and presence, item 2 from the pending list alone and item 3
    // from the cached listing.
    EXPECT_EQ(affected, (PathSet{"/Storage/A", "/Storage/A/1", "/Storage/A/2", "/Storage/A/3", "/Storage/B",
                                 "/Storage/B/1", "/Storage/B/2", "/Storage/B/3"}));

    // This takes the set returned by the move above. Versions come from presence for item 1 and
    // from the listing for item 3, and an old path such as /Storage/A/3 is held as well. Each hold
    // checked here ends 120 seconds after the fake clock's current time.
    hold_moved_items(*state, affected, "/Storage/A", "/Storage/B");
    const auto held = state->moved_items.copy();
    EXPECT_EQ(held.at("/Storage/B/1").version, "v1");
    EXPECT_EQ(held.at("/Storage/B/1").until, unix_now(clock) + 120);
    EXPECT_EQ(held.at("/Storage/A/3").version, "v3");
    EXPECT_FALSE(held.contains("/Storage/A/2"));  // nothing knows its version
}

}  // namespace
}  // namespace fl::finder
