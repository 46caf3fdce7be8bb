// download_remote_file against the test service: the file in place, the ".part" rule, every
// failure text, retries with their pauses, stalls, and one destination at a time.
#include "storage/download_remote_file.hpp"
#include "transfer_fixture.hpp"

#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace fl::storage {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds the arguments for the two ways of downloading and scripts the service's replies to them.
// Credential and unique name come from the base fixture and tie both sides of one test together.
class DownloadTest : public TransferFixture {
protected:
    // The remote path is a query value, so it is encoded before it joins the address; the key goes
    // into api_key.
    DownloadRemoteFileArgs direct(const std::string& remote, std::string local) const {
        DownloadRemoteFileArgs args;
        args.local_path = std::move(local);
        args.download_url =
            service.url(testing::kStorageHost, "/api/v2/user/files?path=" + testing::TestService::query_value(remote));
        args.auth_mode = "direct";
        args.api_key = credential;
        return args;
    }
    // Here the secret goes into access_token, and the address uses the same unique path that
    // script_download() puts in its rule, so that the two meet.
    DownloadRemoteFileArgs b2(const std::string& local) const {
        DownloadRemoteFileArgs args;
        args.local_path = local;
        args.download_url = service.url(testing::kDownloadHost, "/file/bucket/" + unique + ".bin");
        args.auth_mode = "b2";
        args.access_token = credential;
        return args;
    }
    // The reply is taken by value because it is completed here. "times" is set to 1 whatever the
    // caller passed, so one call scripts one answer.
    void script_download(nlohmann::json reply) const {
        reply["credential"] = credential;
        reply["role"] = "objects";
        reply["path"] = "/file/bucket/" + unique + ".bin";
        reply["times"] = 1;
        service.add_rule(reply);
    }
    // The next reply of the storage server's file endpoint for this test.
    void script_file(nlohmann::json reply) const { script_storage("files", std::move(reply)); }

    // Searches subfolders as well. extension() looks at the last dot, so both "a.bin.part" and
    // "download.part" are found.
    std::vector<std::string> leftovers(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".part") names.push_back(entry.path().string());
        return names;
    }
};

TEST_F(DownloadTest, PutsTheFileInPlaceCreatingFoldersAndReportingProgress) {
    const std::string content = pattern(1'500'000);
    // Seeded through the upload endpoint so that binary bytes arrive unchanged.
    UploadLocalFileArgs up;
    // The %2Fphotos%2Fa.bin in the upload address decodes to /photos/a.bin, the path downloaded
    // below.
    up.local_path = write_file("source.bin", content);
    up.upload_url = service.url(testing::kStorageHost, "/api/v2/user/files/upload?path=%2Fphotos%2Fa.bin&mkdir_parents=true");
    up.auth_mode = "direct";
    up.api_key = credential;
    ASSERT_TRUE(upload_local_file(up, board, timing));

    // The row has to be on the board before the download starts, as progress_id refers to it by
    // name.
    board.sync_app(one_active_row("row", "download", 0));
    // Neither "new" nor "deeper" exists yet.
    const auto destination = folder / "new" / "deeper" / "a.bin";
    auto args = direct("/photos/a.bin", destination.string());
    args.progress_id = "row";
    const auto result = download_remote_file(args, board, timing);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(read_file(destination), content);
    EXPECT_EQ(done_of("row"), content.size());
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST_F(DownloadTest, APartFileIsCreatedPrivatelyAndNeverThroughALink) {
    // The target of the planted link. Writing through the link would replace this text, which the
    // end of the test checks.
    const auto outside = folder / "outside.txt";
    std::ofstream(outside) << "not yours";
    // Each case leaves something at the ".part" path first. The stale text is 19 bytes and the
    // download 12, so a file opened without being emptied would keep a seven-byte tail.
    const std::pair<std::string, std::function<void(const fs::path&)>> cases[] = {
        {"linked.bin", [&](const fs::path& part) { fs::create_symlink(outside, part); }},
        {"stale.bin", [](const fs::path& part) { std::ofstream(part) << "stale bytes, longer"; }},
    };
    for (const auto& [name, prepare] : cases) {
        const auto destination = folder / "in" / name;
        fs::create_directories(destination.parent_path());
        // ".part" is appended to the full name, giving "linked.bin.part"; the original extension
        // is not replaced.
        prepare(fs::path{destination.string() + ".part"});
        script_download({{"status", 200}, {"body", "object bytes"}});
        const auto result = download_remote_file(b2(destination.string()), board, timing);
        ASSERT_TRUE(result) << name << ": " << result.error();
        EXPECT_EQ(read_file(destination), "object bytes") << name;
        // The owner may read and write and nobody else has any right. status() follows links,
        // which is why the next line asks separately whether the destination is one.
        EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << name;
        EXPECT_FALSE(fs::is_symlink(destination)) << name;
    }
    EXPECT_EQ(read_file(outside), "not yours");
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST_F(DownloadTest, ObjectStoreDownloadSendsTheTokenAsItIs) {
    script_download({{"status", 200}, {"body", "object bytes"}});
    const auto destination = folder / "o.bin";
    const auto result = download_remote_file(b2(destination.string()), board, timing);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(destination), "object bytes");
    // The header is the bare token, with no scheme word such as "Bearer" before it.
    EXPECT_EQ(journal().back()["headers"]["authorization"], credential);
}

// Incomplete bodies are tried four times, while an empty body, a 404 and a 403 fail at the first
// answer. In all cases the earlier file must survive untouched.
TEST_F(DownloadTest, FailuresLeaveTheOldFileAndNoPart) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        // The size the caller already knows. It is checked beside Content-Length: the three-byte
        // reply is whole in itself and fails only because five were expected.
        std::optional<std::uint64_t> expected_size;
        std::string error;
        std::size_t attempts;
    };
    // "times" is 4 where retries are expected, so that the first try and its three retries all
    // meet the same fault.
    const Case cases[] = {
        {"short body", {{"status", 200}, {"body", std::string(1000, 'b')}, {"times", 4},
                        {"faults", {{"closeAfterBytes", 600}}}},
         std::nullopt, "Incomplete download: got 600 bytes, Content-Length was 1000", 4},
        {"empty", {{"status", 200}, {"body", ""}}, std::nullopt, "Download was empty", 1},
        {"not found", {{"status", 404}, {"json", {{"error", "File not found"}}}}, std::nullopt,
         "Download failed (404 Not Found \u2014 {\"error\":\"File not found\"})", 1},
        {"remote size", {{"status", 200}, {"body", "abc"}, {"times", 4}}, 5,
         "Incomplete download: got 3 bytes, remote size was 5", 4},
        {"forbidden", {{"status", 403}}, std::nullopt, "Download failed (403 Forbidden)", 1},
    };
    const auto destination = folder / "kept.bin";
    for (const auto& c : cases) {
        std::ofstream{destination} << "old";
        // The journal keeps growing from case to case, so attempts are counted as a difference.
        const auto before = journal().size();
        script_file(c.reply);
        auto args = direct("/x.bin", destination.string());
        args.expected_size = c.expected_size;
        EXPECT_EQ(error_text(download_remote_file(args, board, timing)), c.error) << c.name;
        EXPECT_EQ(journal().size() - before, c.attempts) << c.name;
        EXPECT_EQ(read_file(destination), "old") << c.name;
        EXPECT_TRUE(leftovers(folder).empty()) << c.name;
    }
}

TEST_F(DownloadTest, RetriesAShortBodyWithGrowingPauses) {
    script_file({{"status", 200}, {"body", std::string(1000, 'b')}, {"times", 4}, {"faults", {{"closeAfterBytes", 600}}}});
    const auto result = download_remote_file(direct("/x.bin", (folder / "x.bin").string()), board, timing);
    EXPECT_EQ(error_text(result), "Incomplete download: got 600 bytes, Content-Length was 1000");
    const auto entries = journal();
    ASSERT_EQ(entries.size(), 4U);
    // Four requests have three gaps between them, each pause 400 ms longer than the one before.
    expect_pauses(entries, {400, 800, 1200});
}

TEST_F(DownloadTest, AStalledBodyTimesOutAndTheRetryCompletes) {
    // The replies are met in order: the first stops after 1000 of its 100,000 bytes, the second
    // answers the retry.
    script_file({{"status", 200}, {"body", std::string(100'000, 's')}, {"faults", {{"stallAfterBytes", 1000}}}});
    script_file({{"status", 200}, {"body", "fresh"}});
    const auto destination = folder / "s.bin";
    const auto started = std::chrono::steady_clock::now();
    const auto result = download_remote_file(direct("/s.bin", destination.string()), board, timing);
    ASSERT_TRUE(result) << result.error();
    // The five new bytes must be the whole file, with nothing left of the 1000 from the stalled
    // attempt.
    EXPECT_EQ(read_file(destination), "fresh");
    // The transfer library averages the speed over a few seconds before it sees the stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(journal().size(), 2U);
}

TEST_F(DownloadTest, ANamelessDestinationUsesDownloadPart) {
    // Seen only while the body streams: the first reply stalls long enough to look.
    script_file({{"status", 200}, {"body", "abc"}, {"faults", {{"delayBodyMs", 1500}}}});
    // Appending an empty name leaves a trailing separator, so the path has no file name to build
    // the ".part" name from.
    const auto target = folder / "dir" / "";
    // Makes the destination an existing folder, which is what lets the download fail at its last
    // step.
    fs::create_directories(target);
    // Runs on another thread so that this one can look into the folder meanwhile.
    auto running = std::async(std::launch::async, [&] {
        return download_remote_file(direct("/a", target.string()), board, timing);
    });
    bool seen = false;
    // 140 looks with 10 ms pauses take about 1.4 seconds, just inside the 1.5 seconds for which
    // the body is held back.
    for (int i = 0; i < 140 && !seen; ++i) {
        seen = fs::exists(folder / "dir" / "download.part");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(running.get());  // a folder cannot be replaced by the file
    EXPECT_TRUE(leftovers(folder).empty());
}

// Two calls with the same destination would also share one ".part" file, so the second has to wait
// for the first.
TEST_F(DownloadTest, DownloadsToOneDestinationTakeTurns) {
    script_file({{"status", 200}, {"body", "first"}, {"faults", {{"delayBodyMs", 500}}}});
    script_file({{"status", 200}, {"body", "second"}, {"faults", {{"delayBodyMs", 500}}}});
    const auto destination = (folder / "same.bin").string();
    // Either call may come first, so the test checks that both succeed and how far apart they are,
    // not which text remains.
    auto one = std::async(std::launch::async, [&] { return download_remote_file(direct("/a", destination), board, timing); });
    auto two = std::async(std::launch::async, [&] { return download_remote_file(direct("/a", destination), board, timing); });
    EXPECT_TRUE(one.get());
    EXPECT_TRUE(two.get());
    const auto entries = journal();
    ASSERT_EQ(entries.size(), 2U);
    // The second request goes out only once the first download has finished its body.
    EXPECT_GE(entries[1]["time"].get<std::int64_t>() - entries[0]["time"].get<std::int64_t>(), 500);
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST_F(DownloadTest, TheBoardRowMovesWhileABodyStreams) {
    // 4 MiB at 4 MiB per second stream for about a second. Looking every 50 ms gives some twenty
    // samples, of which three part way are enough.
    const std::size_t size = 4U << 20U;
    script_file({{"status", 200}, {"body", std::string(size, 'm')},
                 {"faults", {{"throttleBytesPerSecond", 4U << 20U}}}});
    board.sync_app(one_active_row("row", "download", size));
    auto args = direct("/m.bin", (folder / "m.bin").string());
    args.progress_id = "row";
    auto running = std::async(std::launch::async, [&] { return download_remote_file(args, board, timing); });
    std::vector<std::uint64_t> seen;
    while (running.wait_for(50ms) != std::future_status::ready) seen.push_back(done_of("row"));
    ASSERT_TRUE(running.get());
    // Both bounds are strict, leaving out samples from before the first byte and after the last.
    const auto moving = std::ranges::count_if(seen, [&](auto done) { return done > 0 && done < size; });
    EXPECT_GE(moving, 3) << "the row should be seen part way several times";
    EXPECT_EQ(done_of("row"), size);
}

}  // namespace
}  // namespace fl::storage
