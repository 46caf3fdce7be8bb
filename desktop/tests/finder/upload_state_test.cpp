// Upload records, the list of items to signal again, and cancelling queued and running uploads.
#include "finder/availability.hpp"
#include "finder/finder_fixture.hpp"
#include "finder/upload_queue.hpp"
#include "finder/upload_staging.hpp"
#include "finder/upload_state.hpp"
#include "support/scoped_home.hpp"

#include <fstream>

namespace fl::finder {
namespace {

namespace fs = std::filesystem;

class UploadStateTest : public testing::FinderStateTest {
protected:
    // A job waiting in the queue (not started), its staged file and sidecar in place.
    UploadJob queued(std::string id, std::string path, std::uint64_t size) {
        // Needs the scoped home below; the folder is made here because the fixture has no SetUp of
        // its own.
        const fs::path folder = *staging_folder();
        fs::create_directories(folder);
        std::ofstream(folder / id) << std::string(size, 'x');
        UploadJob job{id, path, folder / id, size, true};
        EXPECT_TRUE(write_upload_sidecar(job));
        // The byte count, job path, queue entry, record and presence all have to be set, because a
        // cancel takes each of them back. With one left out, the checks after a cancel would pass
        // or fail for the wrong reason.
        state->add_queued_bytes(size);
        state->job_paths.with([&](auto& paths) { paths[id] = path; });
        state->upload_queue.with([&](UploadQueue& queue) { queue.jobs.push_back(job); });
        mark_uploading(*state, path, size);
        return job;
    }
    // Collects the ids under the queue's lock and in queue order, so tests can compare whole
    // vectors.
    std::vector<std::string> queued_ids() {
        return state->upload_queue.with([](const UploadQueue& queue) {
            std::vector<std::string> ids;
            for (const auto& job : queue.jobs) ids.push_back(job.id);
            return ids;
        });
    }
    std::deque<std::string> uploaded() { return state->uploaded.copy(); }

    fl::testing::ScopedHome home;
};

TEST_F(UploadStateTest, MarkUploadingRecordsEntryPresenceAndRecord) {
    // A fixed clock makes the version predictable: the wall time in seconds, a colon and the size,
    // so 1'718'000'000 and 2048 give "1718000000:2048".
    clock.set_wall(platform::Clock::WallTime{std::chrono::seconds{1'718'000'000}});
    const FinderItemRecord record = mark_uploading(*state, "/Storage/A/f.jpg", 2048);
    EXPECT_EQ(record.version, "1718000000:2048");
    EXPECT_EQ(record.size, 2048);
    EXPECT_FALSE(record.directory);
    EXPECT_EQ(record.presence, "uploading");
    EXPECT_EQ(state->presence.copy().at("/Storage/A/f.jpg"),
              (PresenceEntry{"uploading", "1718000000:2048", 1'718'000'000}));

    // The record is built from the entry passed in and not from the state, where this path is
    // still "uploading".
    const FinderItemRecord failed = uploading_item(*state, "/Storage/A/f.jpg", {"upload-failed", "No room.", "1:1", 1});
    EXPECT_EQ(failed.presence, "upload-failed");
    EXPECT_EQ(failed.upload_error, "No room.");
}

TEST_F(UploadStateTest, UploadedIsListedOnceAndSignalledEachTime) {
    add_uploaded(*state, "/Storage/a");
    // The second call finds the path already listed and adds nothing, but it must still signal:
    // one entry, two signals.
    add_uploaded(*state, "/Storage/a");
    EXPECT_EQ(uploaded(), (std::deque<std::string>{"/Storage/a"}));
    EXPECT_EQ(working_set_signals, 2);

    set_presence(*state, "/Storage/d", "downloaded", "1:1");
    // With the file gone, a later save would show up as a new file.
    fs::remove(support() / "presence.json");
    // The item is "downloaded", which is not an upload state, so there is nothing to clear and no
    // reason to save.
    clear_upload_presence(*state, "/Storage/d");
    EXPECT_TRUE(state->presence.copy().contains("/Storage/d"));
    EXPECT_FALSE(exists("presence.json"));  // nothing was written
}

TEST_F(UploadStateTest, StoppedDriveWritesNoStateFile) {
    state->retired = true;
    // Marking an upload normally saves the presence file. Once the state is retired that save has
    // to be dropped, or it could replace what a newer state wrote under the same name.
    mark_uploading(*state, "/Storage/late.jpg", 1);  // a job of the old drive ending late
    EXPECT_FALSE(exists("presence.json"));
}

TEST_F(UploadStateTest, CancelTakesQueuedJobsByTarget) {
    const UploadJob below = queued("job-below-1", "/Storage/A/x", 10);
    // "/Storage/AB" begins with the letters of "/Storage/A" but does not lie below it, so a plain
    // prefix comparison would wrongly cancel this job.
    queued("job-sibling", "/Storage/AB/y", 5);

    // Without recursion only a job for exactly this path would match, and there is none, so both
    // stay queued.
    cancel_uploads(*state, "/Storage/A", Recursive::No);
    EXPECT_EQ(queued_ids(), (std::vector<std::string>{"job-below-1", "job-sibling"}));

    cancel_uploads(*state, "/Storage/A", Recursive::Yes);
    EXPECT_EQ(queued_ids(), (std::vector<std::string>{"job-sibling"}));
    EXPECT_FALSE(fs::exists(below.staged));
    EXPECT_FALSE(fs::exists(below.staged.string() + ".json"));
    // 10 and 5 bytes were counted; cancelling the first job gives its 10 back and leaves 5.
    EXPECT_EQ(state->queued_bytes.load(), 5u);
    EXPECT_FALSE(state->job_paths.copy().contains("job-below-1"));
    EXPECT_FALSE(state->uploads.copy().contains("/Storage/A/x"));
    EXPECT_FALSE(state->presence.copy().contains("/Storage/A/x"));
    // The cancelled path is put on the list of items to signal again.
    EXPECT_EQ(uploaded(), (std::deque<std::string>{"/Storage/A/x"}));
}

TEST_F(UploadStateTest, CancelFollowsMovedDestinationsAndMarksRunningJobs) {
    queued("job-moved-1", "/Storage/A/f", 1);
    // The queued job itself still says "/Storage/A/f". The cancel below has to go by job_paths, or
    // it would miss the job under its new destination.
    state->job_paths.with([](auto& paths) { paths["job-moved-1"] = "/Storage/B/f"; });
    // A running job: listed in job_paths only.
    state->job_paths.with([](auto& paths) { paths["job-running"] = "/Storage/B/g"; });
    mark_uploading(*state, "/Storage/B/g", 3);

    cancel_uploads(*state, "/Storage/B", Recursive::Yes);
    EXPECT_TRUE(queued_ids().empty());
    // The queued job was taken out of the queue directly. The running one is not there to remove,
    // so its id is noted instead.
    EXPECT_EQ(state->cancelled_jobs.copy(), (PathSet{"job-running"}));
    EXPECT_FALSE(state->uploads.copy().contains("/Storage/B/g"));
    EXPECT_FALSE(state->presence.copy().contains("/Storage/B/g"));
    // The moved job is listed under the path it was queued with, not the one it was moved to.
    EXPECT_EQ(uploaded(), (std::deque<std::string>{"/Storage/A/f", "/Storage/B/g"}));
}

TEST_F(UploadStateTest, PendingForMatchesWholeNames) {
    // An entry in job_paths is enough to count as pending; no upload record exists for it here.
    state->job_paths.with([](auto& paths) { paths["job-1"] = "/Storage/A/x"; });
    EXPECT_TRUE(upload_pending_for(*state, "/Storage/A", Recursive::Yes));
    EXPECT_FALSE(upload_pending_for(*state, "/Storage/A", Recursive::No));
    EXPECT_FALSE(upload_pending_for(*state, "/Storage/AB", Recursive::Yes));
    // A trailing slash matches nothing, so callers have to pass the folder path without one.
    EXPECT_FALSE(upload_pending_for(*state, "/Storage/A/", Recursive::Yes));
    // The reverse case: a record without a job also counts as pending.
    mark_uploading(*state, "/Storage/C", 1);
    EXPECT_TRUE(upload_pending_for(*state, "/Storage/C", Recursive::No));
}

}  // namespace
}  // namespace fl::finder
