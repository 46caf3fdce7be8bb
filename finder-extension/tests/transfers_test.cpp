// What the write and transfer operations put on the wire, and what the file transfers leave
// behind, over a scripted loopback server.
#include "canned_bridge.hpp"
#include "record_fixture.hpp"
#include "finder_bridge.hpp"
#include "platform/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace fl::finder_extension {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Calls the bridge directly and checks both ends: the target and body the loopback server
// received, and the result or files the caller is left with. The fixture points TMPDIR into its
// own folder and writes the connection file in SetUp, before any call needs it. Tests script a
// route, make the call, then look at the latest request. This record is a complete, valid item,
// which lets calls that answer with an item succeed whatever path they were given.
const std::string kRecord = R"({"path":"/Storage/a b.jpg","name":"a b.jpg","directory":false,"size":3,"mtime":"0",)"
                            R"("version":"1","policy":"lazy","presence":"uploading","pinned":false,"eager":false})";

class TransfersTest : public ::testing::Test {
protected:
    fl::testing::TempFolder folder{"fl-transfers-"};
    // Declared after folder, whose path it uses, and before the bridge, so the variable is already
    // set when the bridge is built.
    fl::testing::ScopedEnv tmpdir{"TMPDIR", folder.path().string()};
    testing::CannedBridge server;
    fs::path file = folder.path() / "connection.json";
    // Built before the connection file exists. That works because the bridge takes the file's path
    // and does not need its contents until a call is made.
    FinderBridge bridge{FinderBridgeSetup{&platform::system_clock(), {file}, [](const std::string&) {}}};

    void SetUp() override { testing::write_connection(file, server.port()); }
    // Needs at least one request to have arrived; the same goes for last_body().
    std::string last_target() const { return server.targets().back(); }
    json last_body() const { return json::parse(server.bodies().back()); }
    fs::path download_folder() const { return *platform::private_temp_folder("ferrylane-provider"); }
};

TEST_F(TransfersTest, WritesSendTheirQueriesAndBodies) {
    server.json("/v1/delete", 200, R"({"ok":true})");
    ASSERT_TRUE(bridge.remove("/Storage/a", true));
    EXPECT_EQ(last_target(), "/v1/delete?path=%2FStorage%2Fa&recursive=1");
    ASSERT_TRUE(bridge.remove("/Storage/recursive=1", false));
    // The equals sign inside the path is sent as %3D, so a file with this name cannot be read as
    // the recursive flag.
    EXPECT_EQ(last_target(), "/v1/delete?path=%2FStorage%2Frecursive%3D1&recursive=0");

    server.json("/v1/upload-enqueue", 200, kRecord);
    const auto queued = bridge.enqueueUpload("/Storage/a b.jpg", "/staging/X", 3);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->presence, "uploading");
    EXPECT_EQ(last_body(), (json{{"path", "/Storage/a b.jpg"}, {"localPath", "/staging/X"}, {"size", 3}}));
    // The JSON library treats 3 and 3.0 as equal, so the comparison above would not notice a size
    // sent as a floating-point number.
    EXPECT_TRUE(last_body()["size"].is_number_integer());

    server.json("/v1/move", 200, kRecord);
    ASSERT_TRUE(bridge.move("/Storage/a", "/Storage/b"));
    EXPECT_EQ(last_body(), (json{{"from", "/Storage/a"}, {"to", "/Storage/b"}}));
    server.json("/v1/mkdir", 200, kRecord);
    ASSERT_TRUE(bridge.mkdir("/Storage/New Folder"));
    EXPECT_EQ(last_target(), "/v1/mkdir?path=%2FStorage%2FNew%20Folder");

    server.json("/v1/changes", 200, R"({"expired":false,"anchor":1,"more":false,"updated":[],"deleted":[]})");
    ASSERT_TRUE(bridge.changes(4, ""));
    // An empty folder leaves the parameter out altogether, rather than sending it with no value.
    EXPECT_EQ(last_target(), "/v1/changes?since=4");
    ASSERT_TRUE(bridge.changes(4, "/Storage/a b"));
    EXPECT_EQ(last_target(), "/v1/changes?folder=%2FStorage%2Fa%20b&since=4");
}

TEST_F(TransfersTest, UploadsStreamTheFileWithoutAType) {
    const auto local = folder.path() / "photo.jpg";
    std::ofstream{local} << "abc";
    server.json("/v1/upload", 200, kRecord);
    ASSERT_TRUE(bridge.upload("/Storage/a b.jpg", local));
    EXPECT_EQ(server.bodies().back(), "abc");
    EXPECT_TRUE(fs::exists(local));
    server.json("/v1/upload", 400, R"({"error":"The upload ended before the whole file arrived.","code":"bad_request"})");
    // The text of the server's error body becomes the error itself, so the user reads the app's
    // own words.
    EXPECT_EQ(bridge.upload("/Storage/a b.jpg", local),
              std::unexpected(FinderBridgeError::message("The upload ended before the whole file arrived.")));
}

TEST_F(TransfersTest, DownloadsLeaveOnlyTheCallersFile) {
    // A chunked reply announces no total length: one chunk of 5 bytes, then the zero chunk that
    // ends it.
    server.script("/v1/download", "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
                                  "Connection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    const auto downloaded = bridge.download("/Storage/hello.txt");
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->parent_path(), download_folder());
    const std::string name = downloaded->filename().string();
    ASSERT_EQ(name.size(), 36u);
    // The groups of a UUID have 8, 4, 4, 4 and 12 digits, which puts the dashes at 8, 13, 18 and
    // 23.
    for (const std::size_t dash : {8U, 13U, 18U, 23U}) EXPECT_EQ(name[dash], '-');
    EXPECT_TRUE(std::ranges::none_of(name, [](char c) { return c >= 'a' && c <= 'z'; })) << name;
    std::ifstream in(*downloaded);
    std::stringstream contents;
    contents << in.rdbuf();
    EXPECT_EQ(contents.str(), "hello");
    // Clears the successful download, so the emptiness checks below see only what failed ones
    // leave.
    fs::remove(*downloaded);

    server.json("/v1/download", 404, R"({"error":"That file is no longer in Storage.","code":"not_found"})");
    const auto missing = bridge.download("/Storage/nope.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(finderCocoaError(missing.error()).code, -1005);
    // An error body larger than 64 KiB is cut, and the cut body has no text of its own.
    server.json("/v1/download", 500, R"({"error":")" + std::string(70'000, 'x') + R"(","code":"storage"})");
    // The body has more than 70000 bytes and the limit is 65536, so the cut falls inside the
    // string. What remains is not valid JSON, and the general text takes its place.
    EXPECT_EQ(finderCocoaError(bridge.download("/Storage/big").error()).description,
              "Ferry Lane could not complete that Finder request.");
    EXPECT_TRUE(fs::is_empty(download_folder()));

    // The status is 200, but 5 of the 100 promised bytes arrive before the connection closes. The
    // call must fail on the length, and the partial file must go.
    server.script("/v1/download", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
    ASSERT_FALSE(bridge.download("/Storage/cut"));
    EXPECT_TRUE(fs::is_empty(download_folder()));
}

TEST_F(TransfersTest, ABodyThatIsNotJsonTextFailsTheCallAlone) {
    server.json("/v1/move", 200, kRecord);
    // The byte 0xff never occurs in UTF-8, so the path cannot be written as JSON text. The error
    // must come back as a result, before a request is sent.
    const auto moved = bridge.move("/Storage/\xff", "/Storage/b");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, FinderBridgeError::Kind::Message);
    EXPECT_TRUE(server.targets().empty());
}

TEST_F(TransfersTest, AProxyInTheEnvironmentIsNeverUsed) {
    // The proxy would receive the bearer token; here it is a port where nothing listens.
    testing::CannedBridge proxy;
    // A request that went through the proxy would show twice: in the answer, 666 instead of 7, and
    // in the proxy's list of targets.
    proxy.json("/v1/anchor", 200, R"({"anchor":666})");
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    fl::testing::ScopedEnv http_proxy{"http_proxy", proxy_url};
    fl::testing::ScopedEnv all_proxy{"ALL_PROXY", proxy_url};
    // An exemption inherited from the machine could cover the loopback address and let the test
    // pass without proving anything.
    fl::testing::ScopedEnv no_proxy{"no_proxy", std::nullopt};
    fl::testing::ScopedEnv no_proxy_upper{"NO_PROXY", std::nullopt};
    server.json("/v1/anchor", 200, R"({"anchor":7})");
    EXPECT_EQ(bridge.anchor(), 7u);
    EXPECT_TRUE(proxy.targets().empty());
}

TEST_F(TransfersTest, PresenceNeverFails) {
    // The first call finds no connection file and the second gets a 500. Neither reports anything
    // to the caller, because presence is a side message that must not fail the operation it
    // accompanies.
    fs::remove(file);
    bridge.setPresence("/Storage/a", "online", "");
    server.json("/v1/presence", 500, "nope");
    testing::write_connection(file, server.port());
    bridge.setPresence("/Storage/a", "downloaded", "3");
    // The second call did reach the server, so the bridge found the connection file again after it
    // had been missing.
    EXPECT_EQ(last_body(), (json{{"path", "/Storage/a"}, {"state", "downloaded"}, {"version", "3"}}));
}

}  // namespace
}  // namespace fl::finder_extension
