// The multipart upload against the test service: parts with their trailing digests, the
// pacer bounding the parts in flight, the abort and cancel on a failed part, the finish.
#include "storage/multipart_upload.hpp"
#include "storage/part_plan.hpp"
#include "storage/upload_body.hpp"
#include "storage/upload_common.hpp"
#include "upload_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace fl::storage {
namespace {

using bridge::BridgeErrorCode;

// Of 64-bit type, so that sizes multiplied from it are computed in 64 bits.
constexpr std::uint64_t kMiB = 1U << 20U;

TEST_F(UploadEngineTest, LargeFileLandsByteIdenticalInItsParts) {
    // The odd 12,345 bytes keep the size from being a whole number of MiB, so an error at the
    // uneven end would show in the digest.
    const std::uint64_t size = 72 * kMiB + 12'345;
    const auto file = make_file("large.bin", size);
    ASSERT_TRUE(upload(file, destination("large.bin")));
    EXPECT_EQ(stored_sha256(destination("large.bin")), file_sha256(file));

    const auto plan = *plan_parts(size);
    const auto parts = requests("/b2api/v2/b2_upload_part/");
    ASSERT_EQ(parts.size(), plan.size());
    std::set<std::string> numbers;
    std::set<std::string> urls;
    for (const auto& part : parts) {
        const auto& headers = part["headers"];
        // Part numbers start at 1 and the plan's index at 0. The two asserts must come before the
        // lookup, which would otherwise leave the plan.
        const auto number = std::stoul(headers["x-bz-part-number"].get<std::string>());
        ASSERT_GE(number, 1U);
        ASSERT_LE(number, plan.size());
        // The body is the part followed by its SHA-1 as 40 hex digits, as the header value
        // "hex_digits_at_end" announces, hence 40 bytes more than planned.
        EXPECT_EQ(headers["content-length"], std::to_string(plan[number - 1].length + 40));
        EXPECT_EQ(headers["x-bz-content-sha1"], "hex_digits_at_end");
        numbers.insert(headers["x-bz-part-number"]);
        urls.insert(part["path"]);
    }
    // With as many requests as planned parts, full sets mean that no part was sent twice and no
    // upload URL was used by two parts.
    EXPECT_EQ(numbers.size(), plan.size());
    EXPECT_EQ(urls.size(), plan.size());
    EXPECT_EQ(requests("/api/storage/upload-large-finish").size(), 1U);
    EXPECT_TRUE(requests("/api/storage/upload-large-cancel").empty());
    EXPECT_TRUE(requests("/api/storage/upload-session").empty());
    EXPECT_EQ(upload_stats()["conflicts"], 0);
    // Every slot taken for a part has been given back.
    EXPECT_EQ(pacer->in_flight(), 0U);
}

TEST_F(UploadEngineTest, PartsInFlightNeverExceedThePacersSlots) {
    for (int i = 0; i < 6; ++i) pacer->slow_down_transfers();
    ASSERT_EQ(pacer->transfer_slots(), 4U);
    const auto file = make_file("paced.bin", 40 * kMiB);  // 5 parts of 8 MiB
    // Slow replies, so that every part is on the wire while the next ones wait.
    script_objects("/b2api/v2/b2_upload_part/", {{"delayHeadMs", 150}, {"times", 5}});
    ASSERT_TRUE(upload(file, destination("paced.bin")));
    const auto stats = upload_stats();
    // Exactly four, not at most four: the fifth part had to wait, and the other four really did
    // run side by side.
    EXPECT_EQ(stats["peak"], 4);
    EXPECT_EQ(stats["conflicts"], 0);
    EXPECT_EQ(stored_sha256(destination("paced.bin")), file_sha256(file));
}

// One retry is all a part gets. When that fails too, the whole upload is cancelled at the service
// and never finished.
TEST_F(UploadEngineTest, APartFailingTwiceCancelsTheUploadAndSlowsThePacer) {
    const auto file = make_file("failing.bin", 16 * kMiB);
    // Both parts fail their first attempt; the first retry fails too.
    script_objects("/b2api/v2/b2_upload_part/", {{"status", 503}, {"body", ""}, {"times", 3}});
    auto result = upload(file, destination("failing.bin"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().status, 503);
    EXPECT_EQ(result.error().message, "Upload failed (503)");
    EXPECT_EQ(requests("/api/storage/upload-large-cancel").size(), 1U);
    EXPECT_TRUE(requests("/api/storage/upload-large-finish").empty());
    // Failed first attempts ask for one fresh URL each, besides the first batch.
    EXPECT_GE(requests("/api/storage/upload-part-urls").size(), 2U);
    EXPECT_EQ(pacer->transfer_slots(), 14U);
    // Slots must come back on the failure path as well, or later transfers would have fewer to
    // use.
    EXPECT_EQ(pacer->in_flight(), 0U);
    EXPECT_EQ(stored_sha256(destination("failing.bin")), "");
}

TEST_F(UploadEngineTest, UnconfirmedFinishCancelsAndSaysSo) {
    const auto file = make_file("unfinished.bin", 16 * kMiB);
    // The status is 200 but the body denies success, so the status alone must not count as a
    // confirmation. Three replies cover all the tries.
    script_service("/api/storage/upload-large-finish", {{"status", 200}, {"json", {{"ok", false}}}, {"times", 3}});
    auto result = upload(file, destination("unfinished.bin"));
    ASSERT_FALSE(result);
    // The caller sees 502 although the service answered 200, because the fault lies in what the
    // reply said.
    EXPECT_EQ(result.error().status, 502);
    EXPECT_EQ(result.error().message, kLargeNotConfirmed);
    EXPECT_EQ(requests("/api/storage/upload-large-finish").size(), 3U);
    EXPECT_EQ(requests("/api/storage/upload-large-cancel").size(), 1U);
}

// Two scripted failures leave the third and last try to the service's normal answer, so the upload
// must not be cancelled early.
TEST_F(UploadEngineTest, FinishConfirmedOnItsLastTrySucceeds) {
    const auto file = make_file("late.bin", 16 * kMiB);
    script_service("/api/storage/upload-large-finish", {{"status", 500}, {"body", "busy"}, {"times", 2}});
    ASSERT_TRUE(upload(file, destination("late.bin")));
    EXPECT_EQ(requests("/api/storage/upload-large-finish").size(), 3U);
    EXPECT_TRUE(requests("/api/storage/upload-large-cancel").empty());
}

TEST_F(UploadEngineTest, StartWithoutALargeUploadGoesSingle) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        // Whether multipart stays enabled for later files: a usable answer that merely offers no
        // large upload keeps it on, a gateway error turns it off.
        bool multipart_after;
    };
    const Case cases[] = {
        {"mode b2", {{"status", 200}, {"json", {{"mode", "b2"}}}}, true},
        {"no fileId", {{"status", 200}, {"json", {{"mode", "b2-large"}, {"objectKey", "k"}}}}, true},
        {"nothing usable", {{"status", 502}, {"body", "gateway"}}, false},
    };
    const auto file = make_file("single.bin", 16 * kMiB);
    // The order matters: the case that switches multipart off has to be last, since the state is
    // shared and the check after the loop relies on it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_service("/api/storage/upload-large", c.reply);
        // The difference of addresses is the case's index, giving single-0, single-1 and single-2,
        // so a file stored by an earlier case cannot satisfy the digest check.
        const auto target = destination(std::string{"single-"} + std::to_string(&c - cases));
        ASSERT_TRUE(upload(file, target));
        EXPECT_EQ(stored_sha256(target), file_sha256(file));
        EXPECT_EQ(state->multipart_enabled.load(), c.multipart_after);
    }
    // Multipart is off now: the next large file goes single without asking.
    const auto before = requests("/api/storage/upload-large").size();
    ASSERT_TRUE(upload(file, destination("after.bin")));
    // An unchanged count shows that the service was not even asked.
    EXPECT_EQ(requests("/api/storage/upload-large").size(), before);
}

TEST_F(UploadEngineTest, ShortPartUrlBatchFailsTheUpload) {
    nlohmann::json parts = nlohmann::json::array();
    // 31 usable entries and one with an empty URL make the 32 asked for, so counting entries is
    // not enough to notice the missing one.
    for (int i = 0; i < 31; ++i) parts.push_back({{"uploadUrl", service.url(testing::kUploadHost, "/b2api/v2/b2_upload_part/f/x")}, {"authorizationToken", "t"}});
    parts.push_back({{"uploadUrl", ""}, {"authorizationToken", "t"}});
    auto urls = request_part_urls(session(), "4_zfile", 32);
    EXPECT_FALSE(urls);  // unknown file id at the service
    script_service("/api/storage/upload-part-urls", {{"status", 200}, {"json", {{"parts", parts}}}});
    urls = request_part_urls(session(), "4_zfile", 32);
    ASSERT_FALSE(urls);
    EXPECT_EQ(urls.error().message, kNoUploadPart);
    EXPECT_EQ(urls.error().status, 503);
}

TEST_F(UploadEngineTest, LargeFileChangingSizeFailsClearly) {
    // Planned for 16 MiB, but the file on disk has grown by the time its parts are read.
    const auto file = make_file("growing.bin", 16 * kMiB + 10);
    // The third argument is the size to plan with, ten bytes less than the file now holds.
    auto result = upload(file, destination("growing.bin"), 16 * kMiB);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kFileChangedSize);
    // The large upload had already been started at the service, so it has to be cancelled there
    // once.
    EXPECT_EQ(requests("/api/storage/upload-large-cancel").size(), 1U);
}

}  // namespace
}  // namespace fl::storage
