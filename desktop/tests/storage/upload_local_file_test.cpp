// upload_local_file against the test service: what arrives, every failure text, and the
// retries with their pauses as the service's journal saw them.
#include "service_session.hpp"
#include "storage/upload_local_file.hpp"
#include "transfer_fixture.hpp"

namespace fl::storage {
namespace {

using namespace std::chrono_literals;

// Builds arguments for the two kinds of upload that are accepted as they stand, so a test changes
// just the field it is about.
class UploadTest : public TransferFixture {
protected:
    // The upload URL and server_url name the same host, because a server_url on another host is
    // refused. The target goes into the query escaped, and mkdir_parents=true lets it name a
    // folder that does not exist yet.
    UploadLocalFileArgs direct(std::string path, std::string target = "/up.bin") const {
        UploadLocalFileArgs args;
        args.local_path = std::move(path);
        args.upload_url = service.url(testing::kStorageHost, "/api/v2/user/files/upload?path=" +
                                                                 testing::TestService::query_value(target) +
                                                                 "&mkdir_parents=true");
        args.auth_mode = "direct";
        args.api_key = credential;
        args.server_url = service.url(testing::kStorageHost);
        return args;
    }
    // The name in b2_file_name is percent-encoded already, so its %20 must reach the header
    // unchanged.
    UploadLocalFileArgs b2(std::string path) const {
        UploadLocalFileArgs args;
        args.local_path = std::move(path);
        args.upload_url = service.url(testing::kUploadHost, "/b2api/v2/b2_upload_file/bucket");
        args.auth_mode = "b2";
        args.access_token = credential;
        args.b2_file_name = unique + "/photo%201.jpg";
        return args;
    }
    void script_upload(nlohmann::json reply) const {
        script_storage("files/upload", std::move(reply));
    }
};

TEST_F(UploadTest, DirectUploadArrivesWholeAndMovesTheBoardRow) {
    const std::string content = pattern(3'000'000);
    const auto path = write_file("big.bin", content);
    // The row starts at 0 and is tied to the upload by progress_id, so the 3,000,000 expected at
    // the end comes from progress made by the upload.
    board.sync_app(one_active_row("row", "upload", 0));
    auto args = direct(path, "/in/big.bin");
    args.progress_id = "row";
    args.expected_size = content.size();
    const auto result = upload_local_file(args, board, timing);
    ASSERT_TRUE(result) << result.error();
    // A direct upload has nothing of its own to hand back: success is a JSON null.
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(service.item_kind(credential, "/in/big.bin"), "file");
    const auto entry = journal().back();
    EXPECT_EQ(entry["bodyLength"], content.size());
    EXPECT_EQ(entry["headers"]["content-type"], "application/octet-stream");
    EXPECT_EQ(entry["headers"]["x-sftpgo-api-key"], credential);
    EXPECT_EQ(done_of("row"), content.size());
}

TEST_F(UploadTest, ObjectStoreUploadSendsItsHeaders) {
    const auto path = write_file("photo.jpg", "jpeg bytes");
    const auto result = upload_local_file(b2(path), board, timing);
    ASSERT_TRUE(result) << result.error();
    const auto headers = journal().back()["headers"];
    EXPECT_EQ(headers["authorization"], credential);
    // A second round of encoding would turn %20 into %2520 and name a different object.
    EXPECT_EQ(headers["x-bz-file-name"], unique + "/photo%201.jpg");
    EXPECT_EQ(headers["x-bz-content-sha1"], "do_not_verify");
    EXPECT_EQ(headers["content-type"], "b2/x-auto");
}

// Each case starts from accepted arguments and spoils one of them, so the error text shows which
// check refused it. The file holds 11 bytes, which is where "now 11" comes from when 10 were
// expected.
TEST_F(UploadTest, RefusesBeforeSendingAnything) {
    const auto file = write_file("eleven.bin", "hello world");
    const auto empty = write_file("empty.bin", "");
    struct Case {
        const char* name;
        std::function<void(UploadLocalFileArgs&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"relative path", [](auto& a) { a.local_path = "x.bin"; }, "Download path must be absolute"},
        {"http", [&](auto& a) { a.upload_url = "http://storage.ferrylane.localhost/api/v2/user/files/upload"; },
         "Upload URL must use HTTPS"},
        {"ip host", [](auto& a) { a.upload_url = "https://127.0.0.1/api/v2/user/files/upload"; },
         "Invalid upload URL host"},
        {"other server", [](auto& a) { a.server_url = "https://elsewhere.ferrylane.localhost"; },
         "Upload URL does not match storage server"},
        {"folder", [&](auto& a) { a.local_path = folder.string(); }, "Upload source must be a file"},
        {"missing", [&](auto& a) { a.local_path = (folder / "nope").string(); },
         "Could not read local file: No such file or directory"},
        {"empty", [&](auto& a) { a.local_path = empty; }, "Upload file is empty"},
        {"size changed", [](auto& a) { a.expected_size = 10; }, "File size changed before upload (was 10, now 11)"},
        {"no credentials", [](auto& a) { a.api_key = " "; }, "Missing storage credentials"},
    };
    for (const auto& c : cases) {
        auto args = direct(file);
        c.change(args);
        EXPECT_EQ(error_text(upload_local_file(args, board, timing)), c.error) << c.name;
    }
    auto zero = direct(file);
    zero.expected_size = 0;  // the caller did not know the size
    EXPECT_TRUE(upload_local_file(zero, board, timing)) << "expected size 0";

    struct B2Case {
        const char* name;
        std::optional<std::string> file_name;
        std::optional<std::string> token;
        std::string error;
    };
    // The encoded name a/%2E%2E/b decodes to a/../b and is refused like a plain dot segment. A
    // missing name gives the same text as a bad one, and a token of blanks counts as none.
    const B2Case b2_cases[] = {
        {"dot dot", "a/%2E%2E/b", credential, "Invalid Backblaze file name"},
        {"dot", "./b", credential, "Invalid Backblaze file name"},
        {"blank name", "  ", credential, "Invalid Backblaze file name"},
        {"no name", std::nullopt, credential, "Invalid Backblaze file name"},
        {"no token", "a.jpg", " ", "Missing Backblaze upload token"},
    };
    for (const auto& c : b2_cases) {
        auto args = b2(file);
        args.b2_file_name = c.file_name;
        args.access_token = c.token;
        EXPECT_EQ(error_text(upload_local_file(args, board, timing)), c.error) << c.name;
    }
    EXPECT_EQ(journal().size(), 1U);  // only the expected-size-0 upload went out
}

TEST_F(UploadTest, DirectRetriesOverloadWithGrowingPauses) {
    // Two 503 replies use up the rule, so the third attempt gets the service's usual answer and
    // succeeds. Three requests have two pauses between them, 400 and then 800.
    script_upload({{"status", 503}, {"times", 2}});
    const auto result = upload_local_file(direct(write_file("a.bin", "abc")), board, timing);
    ASSERT_TRUE(result) << result.error();
    const auto entries = journal();
    ASSERT_EQ(entries.size(), 3U);
    expect_pauses(entries, {400, 800});
}

TEST_F(UploadTest, FailsAtOnceWhereNoRetryHelps) {
    struct Case {
        const char* name;
        bool object_store;
        nlohmann::json reply;
        std::string error;
    };
    // The same 503 that a direct upload retries ends an object store upload at once. The reply's
    // text is added after the status and cut to 300 characters: 500 letters e come back as 300.
    const Case cases[] = {
        {"b2 overloaded", true, {{"status", 503}}, "Upload failed (503 Service Unavailable)"},
        {"refused with text", false, {{"status", 403}, {"body", "quota exceeded"}},
         "Upload failed (403 Forbidden \u2014 quota exceeded)"},
        {"long text", false, {{"status", 400}, {"body", std::string(500, 'e')}},
         "Upload failed (400 Bad Request \u2014 " + std::string(300, 'e') + ")"},
    };
    for (const auto& c : cases) {
        // The journal keeps growing across the cases, so each one counts from where it began;
        // exactly one more entry shows that nothing was sent again.
        const auto before = journal().size();
        auto args = c.object_store ? b2(write_file("a.bin", "abc")) : direct(write_file("a.bin", "abc"));
        auto rule = c.reply;
        rule["credential"] = credential;
        // The rule serves a single request. A retry would get the usual answer and succeed, and
        // the check of the error text would then fail as well.
        rule["times"] = 1;
        rule["role"] = c.object_store ? "objects" : "storage";
        service.add_rule(rule);
        EXPECT_EQ(error_text(upload_local_file(args, board, timing)), c.error) << c.name;
        EXPECT_EQ(journal().size(), before + 1) << c.name;
    }
}

TEST_F(UploadTest, ACutConnectionIsRetriedAndReportedAfterFourAttempts) {
    // The reset covers 4 requests because the upload gives up after 4 attempts; with fewer, a
    // later attempt would get through. The pauses grow by 400 each time, 400, 800 and 1200, and
    // none follows the last attempt.
    script_upload({{"status", 200}, {"body", "x"}, {"times", 4}, {"faults", {{"reset", true}}}});
    const auto result = upload_local_file(direct(write_file("a.bin", "abc")), board, timing);
    ASSERT_FALSE(result);
    // Only the prefix is checked; the details that follow it may differ.
    EXPECT_TRUE(result.error().starts_with("Network error: error sending request: ")) << result.error();
    const auto entries = journal();
    ASSERT_EQ(entries.size(), 4U);
    expect_pauses(entries, {400, 800, 1200});
}

}  // namespace
}  // namespace fl::storage
