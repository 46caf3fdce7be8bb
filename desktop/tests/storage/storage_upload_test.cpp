// The single upload against the test service: the object-store path with its URL pool, the
// retries, the completion, the storage-server path and the refusals.
#include "storage/storage_server.hpp"
#include "storage/upload_common.hpp"
#include "upload_fixture.hpp"

#include <gtest/gtest.h>

namespace fl::storage {
namespace {

using bridge::BridgeErrorCode;

// Two uploads run one after the other and share one object-store URL. The journal is read back by
// path prefix, so each check sees the requests in the order they arrived: two sessions, two sends,
// two completions. Reuse of the URL does not skip the session or completion step of the second
// upload.
TEST_F(UploadEngineTest, SingleUploadLandsAndTheNextOneReusesItsUrl) {
    const auto first = make_file("first.bin", 3'000'000);
    const auto second = make_file("second.bin", 1'000'000);
    ASSERT_TRUE(upload(first, destination("first.bin")));
    ASSERT_TRUE(upload(second, destination("second.bin")));
    EXPECT_EQ(stored_sha256(destination("first.bin")), file_sha256(first));
    EXPECT_EQ(stored_sha256(destination("second.bin")), file_sha256(second));

    const auto sessions = requests("/api/storage/upload-session");
    ASSERT_EQ(sessions.size(), 2U);
    const auto sends = requests("/b2api/v2/b2_upload_file/");
    // Both entries are indexed below, so the count is asserted and not only expected; a missing
    // send stops the test here.
    ASSERT_EQ(sends.size(), 2U);
    // The service answered the reusing session without a URL, so the pooled one went again.
    EXPECT_EQ(sends[0]["path"], sends[1]["path"]);
    const auto& headers = sends[0]["headers"];
    EXPECT_EQ(headers["x-bz-content-sha1"], "do_not_verify");
    EXPECT_EQ(headers["content-type"], "b2/x-auto");
    // The declared length is the file's own 3,000,000 bytes, so the body carries the file and
    // nothing after it.
    EXPECT_EQ(headers["content-length"], "3000000");
    EXPECT_EQ(headers["x-bz-file-name"], object_key(destination("first.bin")).substr(0));
    const auto completions = requests("/api/storage/upload-complete");
    ASSERT_EQ(completions.size(), 2U);
    // One entry means that the second upload took the URL out and put the same one back. Two would
    // mean that a URL was pooled twice, none that it was lost after use.
    EXPECT_EQ(state->upload_url_pool.copy().size(), 1U);

    // The second object goes on the first one's connection of the shared transfer client.
    EXPECT_EQ(sends[1]["remotePort"], sends[0]["remotePort"]);
}

// A file of zero bytes skips the object store: no session is asked for and no completion is sent.
// One request carries it to the storage server, with the destination percent-encoded in the query.
TEST_F(UploadEngineTest, EmptyFileGoesStraightToTheStorageServer) {
    service.seed_folder(credential, "/Storage/" + unique);
    const auto empty = make_file("empty.txt", 0);
    auto result = upload(empty, destination("empty.txt"));
    ASSERT_TRUE(result) << result.error().message;
    // This prefix covers both the session and the completion request.
    EXPECT_TRUE(requests("/api/storage/").empty());
    const auto sent = requests("/api/v2/user/files/upload");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["url"], "/api/v2/user/files/upload?path=" + percent_encode(destination("empty.txt")));
    EXPECT_EQ(service.item_kind(credential, destination("empty.txt")), "file");
}

// Three session replies that yield no object-store URL all end in an upload through the storage
// server. The last case depends on an empty pool, which holds because nothing in this test is ever
// sent to the object store.
TEST_F(UploadEngineTest, NoObjectStoreUrlFallsBackToTheStorageServer) {
    service.seed_folder(credential, "/Storage/" + unique);
    const auto file = make_file("fallback.bin", 200'000);
    struct Case {
        const char* name;
        nlohmann::json reply;
    };
    const Case cases[] = {
        {"another mode", {{"status", 200}, {"json", {{"mode", "sftpgo"}}}}},
        {"no answer", {{"status", 500}, {"body", "down"}}},
        {"b2 without a URL and none pooled", {{"status", 200}, {"json", {{"mode", "b2"}, {"fileName", "x"}, {"objectKey", "x"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_service("/api/storage/upload-session", c.reply);
        // The pointer difference is the index of the case, so the targets are fallback-0.bin to
        // fallback-2.bin. With a shared name, a file left by an earlier case would satisfy the
        // check below.
        const std::string target = destination(std::string{"fallback-"} + std::to_string(&c - cases) + ".bin");
        ASSERT_TRUE(upload(file, target));
        EXPECT_EQ(service.item_kind(credential, target), "file");
    }
    EXPECT_TRUE(requests("/b2api/").empty());
}

// The refusal rests on the size handed to the upload, 6 GiB or 6,442,450,944 bytes, while the file
// on disk holds only 10. That keeps the test quick and needs no huge file.
TEST_F(UploadEngineTest, OverFiveGigabytesWithoutMultipartIsRefusedAtOnce) {
    state->multipart_enabled = false;
    const auto file = make_file("huge.bin", 10);
    auto result = upload(file, destination("huge.bin"), 6ULL << 30U);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kOverSingleLimit);
    EXPECT_EQ(result.error().status, 502);
    // Not even a session request was made, so the size is checked before the first network step.
    EXPECT_TRUE(journal().empty());
}

// A 401, 429 or 503 from the object store leads to a second session and a second send; a 400 ends
// the upload at once. One refusal is therefore survived and two are not. 429 and 503 also take
// transfer slots away, two for each refusal.
TEST_F(UploadEngineTest, RetryableRefusalsGetAFreshSessionOnce) {
    struct Case {
        int status;
        int refusals;
        bool uploaded;
        std::size_t slots_after;
    };
    // The pacer is shared by the cases, so slots_after adds up and the order of the rows matters.
    // It starts at 16, stays there through both 401 rows, drops to 14 after one 429 and to 10
    // after two 503s, and the 400 leaves it at 10.
    const Case cases[] = {
        {401, 1, true, 16}, {401, 2, false, 16}, {429, 1, true, 14}, {503, 2, false, 10}, {400, 1, false, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " x" << c.refusals);
        // The journal keeps the requests of earlier cases, so each case counts only what it adds.
        const auto before = requests("/api/storage/upload-session").size();
        script_objects("/b2api/v2/b2_upload_file/", {{"status", c.status}, {"body", ""}, {"times", c.refusals}});
        const auto file = make_file("retry.bin", 100'000);
        auto result = upload(file, destination("retry-" + std::to_string(&c - cases)));
        EXPECT_EQ(result.has_value(), c.uploaded);
        if (!result) {
            EXPECT_EQ(result.error().status, c.status);
            EXPECT_EQ(result.error().code, BridgeErrorCode::Storage);
            EXPECT_EQ(result.error().message, "Upload failed (" + std::to_string(c.status) + ")");
        }
        const auto sessions = requests("/api/storage/upload-session").size() - before;
        EXPECT_EQ(sessions, c.status == 400 ? 1U : 2U);
        EXPECT_EQ(pacer->transfer_slots(), c.slots_after);
        // The slot is given back after success and failure alike; a leaked one would shrink the
        // capacity for later transfers.
        EXPECT_EQ(pacer->in_flight(), 0U);
    }
}

// A completion answered with status 200 but ok false counts as unconfirmed and is sent again.
// After two such answers the third try succeeds; after three the upload fails even though the
// object store took the bytes.
TEST_F(UploadEngineTest, CompletionIsTriedThreeTimes) {
    struct Case {
        int unconfirmed;
        bool uploaded;
    };
    for (const Case c : {Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.unconfirmed);
        const auto before = requests("/api/storage/upload-complete").size();
        script_service("/api/storage/upload-complete", {{"status", 200}, {"json", {{"ok", false}}}, {"times", c.unconfirmed}});
        const auto file = make_file("complete.bin", 1000);
        const auto started = std::chrono::steady_clock::now();
        auto result = upload(file, destination("complete-" + std::to_string(c.unconfirmed)));
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.has_value(), c.uploaded);
        // The lower bound is 800 ms for two unconfirmed answers and 1,200 ms for three. The waits
        // are real time, and there is no upper bound that a slow machine could break.
        EXPECT_GE(waited, std::chrono::milliseconds{c.unconfirmed * 400});
        if (!result) {
            EXPECT_EQ(result.error().message, kUsageNotUpdated);
            EXPECT_EQ(result.error().status, 502);
        }
        EXPECT_EQ(requests("/api/storage/upload-complete").size() - before, 3U);
    }
}

// An empty file is used because it goes directly to the storage server, whose refusals are mapped
// here. A body, when there is one, becomes the message of a Storage error; without one the message
// is built from the status.
TEST_F(UploadEngineTest, StorageServerRefusals) {
    struct Case {
        int status;
        std::string body;
        BridgeErrorCode code;
        // Left empty where the wording is not checked.
        std::string message;
    };
    const Case cases[] = {
        {507, "User QUOTA exceeded", BridgeErrorCode::Quota, ""},
        {413, "", BridgeErrorCode::Quota, ""},
        {500, "", BridgeErrorCode::Storage, "Upload failed (500)"},
        {403, "permission denied", BridgeErrorCode::Storage, "permission denied"},
    };
    service.seed_folder(credential, "/Storage/" + unique);
    const auto empty = make_file("refused.txt", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        script_storage("files/upload", {{"status", c.status}, {"body", c.body}});
        auto result = upload(empty, destination("refused.txt"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code);
        // Quota errors carry 413 whatever the server sent, so the 507 row comes back as 413. Other
        // refusals keep their own status.
        EXPECT_EQ(result.error().status, c.code == BridgeErrorCode::Quota ? 413 : c.status);
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

// A 413 from the session request ends the upload, unlike the 500 in the fallback test, which moves
// on to the storage server. The URL put in the pool beforehand must still be there afterwards.
TEST_F(UploadEngineTest, StoppedSessionIsTheQuotaRefusalAndKeepsThePooledUrl) {
    keep_upload_url(*state, service.url(testing::kUploadHost, "/b2api/v2/b2_upload_file/bucket/pooled"), "tok");
    script_service("/api/storage/upload-session", {{"status", 413}, {"body", ""}});
    const auto file = make_file("full.bin", 1000);
    auto result = upload(file, destination("full.bin"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, BridgeErrorCode::Quota);
    EXPECT_EQ(state->upload_url_pool.copy().size(), 1U);
}

// The first reply names a host outside the object store. The second has a good address, so the
// check of the file name is reached: a/%2e%2E/b decodes to a/../b, a parent step hidden by escapes
// in mixed case.
TEST_F(UploadEngineTest, ObjectStoreAddressAndFileNameAreChecked) {
    struct Case {
        nlohmann::json reply;
        std::string_view message;
    };
    const Case cases[] = {
        {{{"mode", "b2"}, {"uploadUrl", "https://evil.localhost/b2api/v2/b2_upload_file/x"}, {"authorizationToken", "t"},
          {"fileName", "a"}, {"objectKey", "a"}},
         kAddressRefused},
        {{{"mode", "b2"}, {"uploadUrl", service.url(testing::kUploadHost, "/b2api/v2/b2_upload_file/bucket/x")},
          {"authorizationToken", "t"}, {"fileName", "a/%2e%2E/b"}, {"objectKey", "a"}},
         kMissingFileName},
    };
    const auto file = make_file("checked.bin", 1000);
    for (const auto& c : cases) {
        // A 500 of the first attempt gets a second one, which meets the same reply.
        script_service("/api/storage/upload-session", {{"status", 200}, {"json", c.reply}, {"times", 2}});
        auto result = upload(file, destination("checked.bin"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().status, 500);
    }
}

TEST(UploadUrlPool, KeepsTheNewestEightAndGivesTheOldestFirst) {
    testing::RecordingEvents events;
    auto state = finder::make_finder_bridge_state(finder::FinderApp{events, {}, {}}, platform::system_clock(), {});
    keep_upload_url(*state, "", "token");
    keep_upload_url(*state, "url", "");
    // Nine pairs go into a pool of eight, so url0 is pushed out and url1 becomes the oldest.
    for (int i = 0; i < 9; ++i) keep_upload_url(*state, "url" + std::to_string(i), "token" + std::to_string(i));
    EXPECT_EQ(state->upload_url_pool.copy().size(), 8U);
    EXPECT_EQ(take_upload_url(*state)->url, "url1");
    // The second take continues with the next oldest, and token2 shows that a token stays with its
    // URL.
    EXPECT_EQ(take_upload_url(*state)->token, "token2");
}

}  // namespace
}  // namespace fl::storage
