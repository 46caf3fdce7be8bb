// The /v1/upload branch of the transport, and the connection file used by a real client.
#include "bridge/bridge_reply.hpp"
#include "bridge/bridge_token.hpp"
#include "bridge/connection_file.hpp"
#include "anchor_router.hpp"
#include "platform/paths.hpp"
#include "platform/state_file.hpp"
#include "support/scoped_home.hpp"
#include "support/scoped_tmpdir.hpp"
#include "test_bridge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace fl::bridge {
namespace {

namespace fs = std::filesystem;
using testing::curl;
using testing::RawClient;
using testing::TestBridge;

// The routes and the bearer header are both built from this value, so a request carrying kBearer
// passes the token check and one without the header is refused.
const std::string kToken = "c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00";
const std::string kBearer = "Authorization: Bearer " + kToken;

using fl::testing::ScopedTmpdir;

// Written by the bridge's threads and read by the test, so fields are touched only under the mutex
// once the bridge is running. Each test declares it before the bridge, so it is destroyed after
// the bridge whose routes and holds refer to it.
struct Seen {
    std::mutex mutex;
    std::string file_content;
    std::optional<fs::path> upload_file;
    std::string body;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::vector<std::string> holds;
    int released = 0;
};

// The transport owns a hold through the unique_ptr it was given, so the destructor is the signal
// that the upload's hold has ended. A released count equal to the number of holds means that none
// leaked and none ended twice.
class RecordingHold final : public UploadHold {
public:
    explicit RecordingHold(Seen& seen) : seen_(seen) {}
    ~RecordingHold() override {
        std::lock_guard lock(seen_.mutex);
        ++seen_.released;
    }
    void progress(std::uint64_t done, std::uint64_t total) override {
        std::lock_guard lock(seen_.mutex);
        seen_.progress.emplace_back(done, total);
    }

private:
    Seen& seen_;
};

// Both lambdas keep a reference to seen, which must outlive the bridge using these routes. The
// route has no co_await, so the mutex is never held across a suspension and is released on the
// thread that took it.
BridgeRoutes recording_routes(Seen& seen) {
    BridgeRoutes routes;
    routes.token = kToken;
    routes.route = [&seen](BridgeRequest request) -> asio::awaitable<BridgeReply> {
        std::lock_guard lock(seen.mutex);
        seen.upload_file = request.upload_file;
        seen.body = request.body;
        // The content has to be copied during the request, because the temporary file is deleted
        // once the upload is over.
        if (request.upload_file) {
            std::ifstream in(*request.upload_file, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            seen.file_content = content.str();
        }
        co_return bridge_json_reply(nlohmann::json{{"ok", true}});
    };
    routes.begin_upload_hold = [&seen](std::string_view path, std::uint64_t total) -> std::unique_ptr<UploadHold> {
        std::lock_guard lock(seen.mutex);
        seen.holds.push_back(std::string{path} + " " + std::to_string(total));
        return std::make_unique<RecordingHold>(seen);
    };
    return routes;
}

// A folder that was never created counts as empty. A default-constructed directory_iterator is the
// end iterator, so equality means there is no first entry.
bool folder_is_empty(const fs::path& folder) {
    return !fs::exists(folder) || fs::directory_iterator{folder} == fs::directory_iterator{};
}

TEST(StreamedUploadBody, GoesToAPrivateTemporaryFileThatIsRemovedAfterwards) {
    ScopedTmpdir tmp;
    Seen seen;
    TestBridge bridge(recording_routes(seen));
    std::string content(3'000'000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the usual power-of-two buffer
    // sizes. A lost or swapped 65536-byte block would shift the pattern by 25 (65536 % 251) and
    // fail the comparison below.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    const fs::path source = tmp.private_folder("ferrylane-finder").parent_path() / "source.bin";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before curl opens it.
    std::ofstream(source, std::ios::binary) << content;

    // The path is percent-encoded here and expected decoded in the hold. The empty "Expect:"
    // header stops curl from asking for a 100 Continue before it sends a large body.
    auto reply = curl(bridge.port(), "/v1/upload?path=%2FStorage%2Fphoto.bin",
                      {"-H", kBearer, "-H", "Expect:", "--data-binary", "@" + source.string()});
    EXPECT_EQ(reply.status, 200);
    // The reply goes out before the connection's clean-up: give that a moment.
    for (int i = 0; i < 200; ++i) {
        {
            // The inner block frees the mutex before the sleep; the hold's destructor needs it to
            // raise the count being waited for. The wait is bounded at about two seconds (200
            // times 10 ms).
            std::lock_guard lock(seen.mutex);
            if (seen.released == 1) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    std::lock_guard lock(seen.mutex);
    ASSERT_TRUE(seen.upload_file);
    EXPECT_EQ(seen.upload_file->parent_path(), tmp.private_folder("ferrylane-finder"));
    EXPECT_EQ(seen.file_content.size(), content.size());
    EXPECT_TRUE(seen.file_content == content);
    EXPECT_TRUE(seen.body.empty());
    EXPECT_EQ(seen.holds, std::vector<std::string>{"/Storage/photo.bin 3000000"});
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_EQ(seen.progress.back(), (std::pair<std::uint64_t, std::uint64_t>{3'000'000, 3'000'000}));
    EXPECT_EQ(seen.released, 1);
    EXPECT_FALSE(fs::exists(*seen.upload_file));
}

TEST(StreamedUploadBody, RefusalsAndShortBodiesLeaveNoFile) {
    ScopedTmpdir tmp;
    Seen seen;
    TestBridge bridge(recording_routes(seen));
    const std::string head = "POST /v1/upload?path=/Storage/a HTTP/1.1\r\n" + kBearer + "\r\n";
    struct Case {
        std::string request;
        BridgeError error;
    };
    // The first case promises 100 bytes and delivers 4, so it gets as far as taking a hold. The
    // second has no token, and the third announces one byte more than 10 TB; both are refused
    // before any hold is taken.
    const Case cases[] = {
        {head + "Content-Length: 100\r\n\r\nhalf", BridgeError::bad_request("The upload ended before the whole file arrived.")},
        {"POST /v1/upload HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd",
         BridgeError::unauthenticated("Open Ferry Lane Desktop and turn the Mac drive on.")},
        {head + "Content-Length: 10000000000001\r\n\r\n",
         BridgeError::quota("Files larger than 10 TB are not uploaded from Finder.")},
    };
    for (const auto& c : cases) {
        RawClient client(bridge.port());
        client.send(c.request);
        // Closing only the sending side tells the server that no more body will come, while the
        // reply can still be read on the same socket.
        client.finish_sending();
        EXPECT_EQ(client.read_to_end(), bridge_error_reply(c.error));
    }
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.holds.size(), 1u);  // only the authenticated upload of the first case
    EXPECT_EQ(seen.released, 1);
    EXPECT_TRUE(folder_is_empty(tmp.private_folder("ferrylane-finder")));
}

TEST(StreamedUploadBody, ExtraBytesAndOutsidePathsStillReachTheRouter) {
    ScopedTmpdir tmp;
    Seen seen;
    TestBridge bridge(recording_routes(seen));
    // Bytes beyond Content-Length are not stored; a path outside Storage takes no hold.
    RawClient client(bridge.port());
    client.send("POST /v1/upload?path=/etc/x HTTP/1.1\r\n" + kBearer + "\r\nContent-Length: 3\r\n\r\nabcdef");
    EXPECT_EQ(client.read_to_end(), bridge_json_reply(nlohmann::json{{"ok", true}}));
    // Declared after the bridge, the lock is released before the bridge is destroyed, so the
    // bridge's threads can still take the mutex while they stop.
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.file_content, "abc");
    EXPECT_TRUE(seen.holds.empty());
    EXPECT_TRUE(folder_is_empty(tmp.private_folder("ferrylane-finder")));
}

TEST(ConnectionFileWithCurl, TheFileLeadsAClientToTheBridge) {
    fl::testing::ScopedHome home;
    auto token = new_bridge_token();
    ASSERT_TRUE(token);
    TestBridge bridge(testing::anchor_routes(*token, 9));
    auto folder = platform::bridge_support_folder();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(write_connection_file(*folder, bridge.port(), *token));

    // Port and token are taken from the file and not from the bridge object, so the request
    // succeeds only if both were written correctly.
    const auto connection = nlohmann::json::parse(platform::read_state_file(*folder / "connection.json"));
    const auto port = connection.at("port").get<std::uint16_t>();
    const auto read_token = connection.at("token").get<std::string>();
    auto reply = curl(port, "/v1/anchor", {"-H", "Authorization: Bearer " + read_token});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"anchor":9})");
}

}  // namespace
}  // namespace fl::bridge
