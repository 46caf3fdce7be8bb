// POST /v1/upload-enqueue and the job queue behind it, POST /v1/upload, through curl against
// the test service's storage server.
#include "support/run_awaitable.hpp"
#include "upload_fixture.hpp"

namespace fl::bridge::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST_F(UploadRouteTest, StagedFileLandsAndIsAnnounced) {
    service.seed_folder(credential, "/Storage/In");
    const auto staged = stage("2C1F6A0E-7B55-4A57-9D0B-1B0E6C5D4F3A", "staged bytes");
    // The size given must match the staged file: "staged bytes" is 12 bytes long.
    const RouteReply reply = enqueue("/Storage/In/photo.jpg", staged, 12);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["presence"], "uploading");
    EXPECT_EQ(reply.body["size"], 12);
    // The enqueue reply comes while the job is still to be done, hence "uploading" above. What
    // follows holds only once the job has ended.
    settle();

    EXPECT_EQ(stored("/Storage/In/photo.jpg"), "staged bytes");
    EXPECT_EQ(state->presence.copy().at("/Storage/In/photo.jpg").state, "downloaded");
    EXPECT_EQ(get("/v1/pending").body["uploaded"], json::array({"/Storage/In/photo.jpg"}));
    EXPECT_FALSE(fs::exists(staged));
    // The job has a record beside the staged file, under the same name with ".json" added. Both
    // must go once the upload has landed.
    EXPECT_FALSE(fs::exists(staged.string() + ".json"));
    EXPECT_EQ(state->queued_bytes.load(), 0u);
}

TEST_F(UploadRouteTest, EnqueueRefusals) {
    const auto staged = stage("refused-staged", "12345");
    // The staged file holds five bytes, so a stated size of 4 is refused. The "original-" path is
    // a hard link to the very same bytes, which shows that the location decides and not the
    // content.
    const struct {
        json body;
        std::string message;
    } cases[] = {
        {{{"path", "/Storage"}, {"localPath", staged.string()}}, "Choose a file."},
        {{{"localPath", staged.string()}}, "Choose a file."},
        {{{"path", "/Storage/a"}, {"localPath", staged.string()}, {"size", 4}}, "The staged upload was the wrong size."},
        {{{"path", "/Storage/a"}, {"localPath", (temp.path() / "original-refused-staged").string()}},
         "The staged upload is outside Ferry Lane."},
        {{{"path", "/Storage/a"}}, "The staged upload is missing."},
    };
    for (const auto& c : cases) {
        const RouteReply reply = post("/v1/upload-enqueue", c.body);
        EXPECT_EQ(reply.status, 400) << c.body.dump();
        EXPECT_EQ(reply.body, error_body("bad_request", c.message)) << c.body.dump();
    }
    // A refusal must not keep bytes reserved, and it leaves the staged file where it is.
    EXPECT_EQ(state->queued_bytes.load(), 0u);
    EXPECT_TRUE(fs::exists(staged));

    // Ten of twelve bytes are used, so two are free and the five staged bytes do not fit. The size
    // 0 passes the check that refused 4, and the quota is still measured against the real file.
    service.set_quota(username, {{"used_quota_size", 10}, {"total_quota_size", 12}});
    const RouteReply full = enqueue("/Storage/a", staged, 0);
    EXPECT_EQ(full.status, 413);
    EXPECT_EQ(full.body["code"], "quota");
    EXPECT_EQ(state->queued_bytes.load(), 0u);
    EXPECT_TRUE(state->uploads.copy().empty());
}

TEST_F(UploadRouteTest, AtMostTheSlotCountRunsAtOnce) {
    service.seed_folder(credential, "/Storage/Q");
    // Slowing down repeatedly brings the pacer to two slots, which the assertion confirms before
    // the test relies on it.
    for (int i = 0; i < 7; ++i) state->pacer->slow_down_transfers();
    ASSERT_EQ(state->pacer->transfer_slots(), 2u);
    // Holding each upload for 400 ms makes the jobs overlap long enough for the 5 ms polling below
    // to see them.
    hold_uploads(400, 3);
    for (const char* name : {"one", "two", "three"})
        ASSERT_EQ(enqueue(std::string{"/Storage/Q/"} + name, stage(std::string{"staged-"} + name, name), 0).status, 200);

    std::size_t most_running = 0;
    bool third_waited = false;
    while (busy()) {
        // Both lists are looked at inside one call, so the two sizes belong to the same moment.
        state->upload_queue.with([&](const finder::UploadQueue& queue) {
            most_running = std::max(most_running, queue.running.size());
            third_waited = third_waited || (queue.running.size() == 2 && queue.jobs.size() == 1);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(most_running, 2u);
    // Seeing two running and one queued shows that the third job was held back by the limit and
    // did not merely arrive late.
    EXPECT_TRUE(third_waited);
    for (const char* name : {"one", "two", "three"}) EXPECT_EQ(stored(std::string{"/Storage/Q/"} + name), name);
}

TEST_F(UploadRouteTest, TwoSavesOfOneFileLeaveTheNewerBytes) {
    service.seed_folder(credential, "/Storage/S");
    hold_uploads(500, 1);  // the older save would land last if both ran at once
    ASSERT_EQ(enqueue("/Storage/S/doc.txt", stage("older-save", "older"), 0).status, 200);
    // The clock moves on so that the two saves do not share one wall time.
    clock.set_wall(clock.wall_now() + std::chrono::seconds(5));
    const RouteReply newer = enqueue("/Storage/S/doc.txt", stage("newer-save", "newer!"), 0);
    ASSERT_EQ(newer.status, 200);
    settle();
    EXPECT_EQ(stored("/Storage/S/doc.txt"), "newer!");
    // The entry must carry the version returned for the second save; the older job's ending may
    // not leave its own version there.
    EXPECT_EQ(state->presence.copy().at("/Storage/S/doc.txt"),
              (finder::PresenceEntry{"downloaded", newer.body["version"].get<std::string>(), finder::unix_now(clock)}));
}

TEST_F(UploadRouteTest, CancelledRunningJobLeavesNothing) {
    service.seed_folder(credential, "/Storage/C");
    hold_uploads(600, 1);
    const auto staged = stage("cancelled-job", "gone soon");
    ASSERT_EQ(enqueue("/Storage/C/x.bin", staged, 0).status, 200);
    // Waits up to a second (200 times 5 ms) for the job to start, because the cancellation is
    // meant to hit a running job and not a queued one.
    for (int i = 0; i < 200 && state->upload_queue.copy().running.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    finder::cancel_uploads(*state, "/Storage/C/x.bin", finder::Recursive::No);
    settle();
    // The held request may still reach the storage after the cancellation, so the file gets up to
    // two seconds to disappear.
    for (int i = 0; i < 200 && stored("/Storage/C/x.bin"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(stored("/Storage/C/x.bin"));
    EXPECT_FALSE(state->presence.copy().contains("/Storage/C/x.bin"));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(state->uploads.copy().empty());
}

TEST_F(UploadRouteTest, CancelledUploadSparesANewerUploadOfThePath) {
    service.seed_folder(credential, "/Storage/N");
    hold_uploads(600, 1);
    ASSERT_EQ(enqueue("/Storage/N/x.bin", stage("first-upload", "first"), 0).status, 200);
    for (int i = 0; i < 200 && state->upload_queue.copy().running.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    finder::cancel_uploads(*state, "/Storage/N/x.bin", finder::Recursive::No);
    // The second upload is queued right after the cancellation, while the first one's request may
    // still be held.
    ASSERT_EQ(enqueue("/Storage/N/x.bin", stage("second-upload", "second"), 0).status, 200);
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a clean-up would be done by now
    EXPECT_EQ(stored("/Storage/N/x.bin"), "second");
    // Storage deletes by path, so a late clean-up for the first upload would take the second one's
    // file. The journal must therefore show no deletion at all, even one that a later store would
    // have hidden.
    for (const auto& entry : journal()) {
        EXPECT_NE(entry.value("method", ""), "DELETE") << entry.dump();
        // Quotes inside a journaled text are escaped by dump(), so the search is for the word with
        // its escaped quotes.
        EXPECT_EQ(entry.dump().find("\\\"delete\\\""), std::string::npos) << entry.dump();
    }
}

TEST_F(UploadRouteTest, StreamedUploadWaitsForStagedJobsOfItsPath) {
    service.seed_folder(credential, "/Storage/V");
    // The staged save is held for 500 ms. If the streamed upload did not wait for it, the older
    // bytes would land last.
    hold_uploads(500, 1);
    ASSERT_EQ(enqueue("/Storage/V/doc.txt", stage("staged-older", "older"), 0).status, 200);
    const auto body = temp.path() / "newer.txt";
    std::ofstream(body, std::ios::binary) << "streamed newer";
    // The empty "Expect:" stops curl from asking for an interim 100 reply, whose head curl() would
    // take for the answer's.
    const CurlReply sent = curl(bridge->port(), "/v1/upload?path=/Storage/V/doc.txt",
                                {"-H", bearer(), "-H", "Expect:", "--data-binary", "@" + body.string()});
    ASSERT_EQ(sent.status, 200) << sent.body;
    settle();
    EXPECT_EQ(stored("/Storage/V/doc.txt"), "streamed newer");
}

TEST_F(UploadRouteTest, RestartDuringASlowUploadStoresTheFileOnce) {
    service.seed_folder(credential, "/Storage/J");
    hold_uploads(600, 1);
    ASSERT_EQ(enqueue("/Storage/J/once.bin", stage("slow-running", "once"), 0).status, 200);
    for (int i = 0; i < 200 && state->upload_queue.copy().running.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // rebuild() puts a new state in place, so the old one is kept here to follow the job that
    // still runs on it.
    const auto old_state = state;
    rebuild({}, session(), windows);  // the drive stopped and started while the job runs
    // The staged file is still there while its job runs. Restoring must leave it alone, or the
    // same file would be uploaded a second time.
    finder::restore_staged_uploads(*state);
    EXPECT_TRUE(state->uploads.copy().empty());
    EXPECT_TRUE(state->job_paths.copy().empty());

    // settle() looks only at the new state, so the old job is awaited by hand, for up to three
    // seconds.
    for (int i = 0; i < 300 && (!old_state->job_paths.copy().empty() || !old_state->upload_queue.copy().running.empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stored("/Storage/J/once.bin"), "once");
    // The stored bytes would look the same after two uploads, so the requests themselves are
    // counted.
    std::size_t uploads = 0;
    for (const auto& entry : journal()) uploads += entry.value("path", "") == "/api/v2/user/files/upload" ? 1u : 0u;
    EXPECT_EQ(uploads, 1u);
}

TEST_F(UploadRouteTest, StreamedUploadIsStoredAtOnce) {
    service.seed_folder(credential, "/Storage/U");
    const auto body = temp.path() / "body.bin";
    std::ofstream(body, std::ios::binary) << std::string(300'000, 'b');
    const CurlReply sent = curl(bridge->port(), "/v1/upload?path=/Storage/U/big.bin",
                                {"-H", bearer(), "-H", "Expect:", "--data-binary", "@" + body.string()});
    ASSERT_EQ(sent.status, 200) << sent.body;
    const json record = json::parse(sent.body);
    // Unlike an enqueue, the streamed upload answers after the file is stored, so no settle() is
    // needed before reading it back.
    EXPECT_EQ(record["presence"], "downloaded");
    EXPECT_EQ(record["size"], 300'000);
    EXPECT_EQ(stored("/Storage/U/big.bin"), std::string(300'000, 'b'));
    EXPECT_EQ(state->presence.copy().at("/Storage/U/big.bin").version, record["version"]);

    // A file of no bytes is a valid upload. stored() gives an empty string for it, which differs
    // from the nullopt of a file that is not there.
    const auto empty = temp.path() / "empty.bin";
    std::ofstream{empty};
    const CurlReply none = curl(bridge->port(), "/v1/upload?path=/Storage/U/empty.bin",
                                {"-H", bearer(), "-H", "Expect:", "--data-binary", "@" + empty.string()});
    ASSERT_EQ(none.status, 200) << none.body;
    EXPECT_EQ(json::parse(none.body)["size"], 0);
    EXPECT_EQ(stored("/Storage/U/empty.bin"), "");
}

TEST_F(UploadRouteTest, StreamedUploadWithoutAWholeBodyFile) {
    // The request goes to the router directly, since this state, with no body file attached, is
    // set up by hand and not through curl. It is refused, whereas an empty body file is stored.
    BridgeRequest request{"POST", "/v1/upload", "path=/Storage/u.bin", {{"authorization", "Bearer " + state->token}}, "", {}};
    const auto no_file = fl::testing::run_awaitable(route_bridge_request(request, state));
    EXPECT_EQ(no_file.error(), BridgeError::bad_request("The uploaded file was empty."));

    const auto short_file = temp.path() / "short.bin";
    std::ofstream(short_file, std::ios::binary) << "abc";
    // Four bytes are announced and the file has three, so the body counts as cut off. The partial
    // file must be removed along with the refusal.
    request.headers["content-length"] = "4";
    request.upload_file = short_file;
    const auto cut = fl::testing::run_awaitable(route_bridge_request(request, state));
    EXPECT_EQ(cut.error(), BridgeError::bad_request("The upload ended before the whole file arrived."));
    EXPECT_FALSE(fs::exists(short_file));
}

}  // namespace
}  // namespace fl::bridge::testing
