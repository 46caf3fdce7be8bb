// Finding the bridge: connection.json's rules, the 2 s cache of good connections, the one log
// line, and how replies and transfer failures map to bridge errors and system errors.
#include "finder_bridge.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fl::finder_extension {
namespace {

namespace fs = std::filesystem;
namespace fp = fl::fileprovider;
using namespace std::chrono_literals;

// The port must be a whole JSON number from 1 to 65535 and the token a non-empty string. Unknown
// fields such as pid are ignored, and whatever else fails gives nullopt, not a partly filled
// connection.
TEST(FinderConnectionFile, UsableOnlyWithAPortAndAToken) {
    struct Case {
        const char* bytes;
        std::optional<FinderConnection> connection;
    };
    // The large ports guard against narrowing before the range check: 70000 - 65536 is 4464, and
    // 18446744073709551615 is 2^64 - 1, which would turn into 65535 in 16 bits. Both would then
    // pass as real ports.
    const Case cases[] = {
        {R"({"port":4100,"token":"t0k"})", FinderConnection{4100, "t0k"}},
        {R"({"port":4100,"token":"t0k","pid":7})", FinderConnection{4100, "t0k"}},
        {R"({"port":65535,"token":"t"})", FinderConnection{65535, "t"}},
        {R"({"port":0,"token":"t0k"})", std::nullopt},
        {R"({"port":-1,"token":"t0k"})", std::nullopt},
        {R"({"port":4100,"token":""})", std::nullopt},
        {R"({"port":"4100","token":"t0k"})", std::nullopt},
        {R"({"port":70000,"token":"t0k"})", std::nullopt},   // never cut down to 4464
        {R"({"port":4100.5,"token":"t0k"})", std::nullopt},
        {R"({"port":18446744073709551615,"token":"t"})", std::nullopt},
        {R"({"token":"t0k"})", std::nullopt},
        {R"({"port":4100,"token":null})", std::nullopt},
        {"[4100]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_finder_connection(c.bytes), c.connection) << c.bytes;
}

// One bridge over a real file and a fake clock, so that the age of a cached connection is exact.
// The bridge is declared last because its setup takes the clock and the path, and its log callback
// writes to the vector above.
class ConnectionCache : public ::testing::Test {
protected:
    testing::TempFolder folder{"fl-connection-"};
    fs::path file = folder.path() / "connection.json";
    platform::FakeClock clock;
    std::vector<std::string> log;
    FinderBridge bridge{FinderBridgeSetup{&clock, {file}, [this](const std::string& line) { log.push_back(line); }}};

    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the next connection() call reads them.
    void write(std::string_view bytes) { std::ofstream{file, std::ios::trunc} << bytes; }
};

// Each call fails with the same error, but only the first writes a log line. The 5 s steps are
// longer than the 2 s cache, so time passing does not bring the line back either.
TEST_F(ConnectionCache, AMissingFileFailsEveryCallAndIsLoggedOnce) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bridge.connection(),
                  std::unexpected(FinderBridgeError::unauthenticated("Open Ferry Lane Desktop and turn the Mac drive on.")));
        clock.advance(5s);
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "FerryLane connection unreadable: " + file.string() + ": errno 2 No such file or directory");
    // The file now exists but port 0 makes it unusable. A new reason for failing adds no second
    // line.
    write(R"({"port":0,"token":"secret-token"})");
    EXPECT_FALSE(bridge.connection());
    EXPECT_EQ(log.size(), 1u);
}

// The token here is well formed and only the port is bad. The log line is compared whole, so
// neither the token nor any other part of the contents can slip into it. The fixture is new for
// each test, so this bridge has not logged yet.
TEST_F(ConnectionCache, UnreadableContentsNeverShowTheToken) {
    write(R"({"port":70000,"token":"secret-token"})");
    EXPECT_FALSE(bridge.connection());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "FerryLane connection unreadable: " + file.string() + ": unreadable contents");
}

// The first good connection is read at 0 ms. At 1999 ms it is still returned although the file has
// changed, and at 2000 ms the file is read again and gives port 4200. A cached connection
// therefore has to be less than 2 s old.
TEST_F(ConnectionCache, GoodConnectionsAreKeptForTwoSeconds) {
    write(R"({"port":0,"token":"x"})");
    EXPECT_FALSE(bridge.connection());
    write(R"({"port":4100,"token":"first"})");
    EXPECT_EQ(bridge.connection(), (FinderConnection{4100, "first"}));  // bad files are not cached
    write(R"({"port":4200,"token":"second"})");
    clock.advance(1999ms);
    EXPECT_EQ(bridge.connection(), (FinderConnection{4100, "first"}));
    clock.advance(1ms);
    EXPECT_EQ(bridge.connection(), (FinderConnection{4200, "second"}));
    write(R"({"port":4300,"token":"third"})");
    // The connection on port 4200 was cached a moment ago and the clock does not move. Only
    // forgetting it makes the next call read the file and find port 4300.
    bridge.forgetConnection();
    EXPECT_EQ(bridge.connection(), (FinderConnection{4300, "third"}));
}

// Each reserved character inside a value is escaped, the slash included. A space becomes %20 and a
// plus sign %2B, so the two cannot be confused, and é becomes its two UTF-8 bytes, %C3%A9.
TEST_F(ConnectionCache, RequestsGoToLoopbackWithTheTokenAndAnEncodedQuery) {
    write(R"({"port":4100,"token":"t0k"})");
    auto plain = bridge.request("/v1/anchor");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->url, "http://127.0.0.1:4100/v1/anchor");
    EXPECT_EQ(plain->headers.at(0).value, "Bearer t0k");
    auto query = bridge.request("/v1/list", "GET", {{"path", "/Storage/a b&c=d+e#f%g?h/é"}});
    ASSERT_TRUE(query);
    EXPECT_EQ(query->url, "http://127.0.0.1:4100/v1/list?path=%2FStorage%2Fa%20b%26c%3Dd%2Be%23f%25g%3Fh%2F%C3%A9");
    // Parameters come out in order of their names, not in the order given: path is written before
    // recursive. The marks ~ - . _ stay as they are.
    EXPECT_EQ(encode_query({{"recursive", "1"}, {"path", "x~-._"}}), "path=x~-._&recursive=1");
}

// The code in the body picks the kind of error and the error field gives its text. A code without
// a kind of its own, such as bad_request, becomes a plain message with the server's text. A body
// that is not JSON gets the general sentence, and status 0 counts as unreachable. A 204 passes
// with an empty body.
TEST(BridgeReplies, StatusAndBodyMapToErrors) {
    struct Case {
        int status;
        const char* body;
        std::optional<FinderBridgeError> error;
    };
    const Case cases[] = {
        {200, "{}", std::nullopt},
        {204, "", std::nullopt},
        {404, R"({"error":"That folder is no longer in Storage.","code":"not_found"})",
         FinderBridgeError::not_found("That folder is no longer in Storage.")},
        {400, R"({"error":"Path is outside Storage","code":"bad_request"})",
         FinderBridgeError::message("Path is outside Storage")},
        {413, R"({"error":"Full.","code":"quota"})", FinderBridgeError::quota("Full.")},
        {401, R"({"error":"Open.","code":"unauthenticated"})", FinderBridgeError::unauthenticated("Open.")},
        {503, R"({"error":"Down.","code":"unreachable"})", FinderBridgeError::unreachable("Down.")},
        {500, "<html>not json</html>", FinderBridgeError::message("Ferry Lane could not complete that Finder request.")},
        {0, "", FinderBridgeError::unreachable("Open Ferry Lane Desktop and leave the Mac drive turned on.")},
    };
    // Despite its name, the function hands the error back as an optional, and nullopt means
    // success.
    for (const auto& c : cases) EXPECT_EQ(throwIfNeeded(c.status, c.body), c.error) << c.status << " " << c.body;
}

// Refused, unresolved, reset and closed connections count as lost, and the user is told to open
// the app. A timeout or another failure says only that the request was not completed and leaves
// the connection standing, and so does a cancellation, which keeps its own error.
TEST(BridgeReplies, TransferFailuresMapAndSayWhenTheConnectionIsLost) {
    struct Case {
        net::HttpFailure failure;
        FinderBridgeError error;
        bool lost;
    };
    const auto leave = FinderBridgeError::unreachable("Open Ferry Lane Desktop and leave the Mac drive turned on.");
    const auto failed = FinderBridgeError::message("Ferry Lane could not complete that Finder request.");
    const Case cases[] = {
        {net::HttpFailure::Refused, leave, true},     {net::HttpFailure::Resolve, leave, true},
        {net::HttpFailure::Reset, leave, true},       {net::HttpFailure::Closed, leave, true},
        {net::HttpFailure::TimedOut, failed, false},  {net::HttpFailure::Other, failed, false},
        {net::HttpFailure::Cancelled, FinderBridgeError::cancelled(), false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a row also fails when the function
        // leaves the flag unwritten.
        bool lost = !c.lost;
        EXPECT_EQ(transfer_failure({net::HttpPhase::Request, c.failure, "x"}, lost), c.error);
        EXPECT_EQ(lost, c.lost);
    }
}

// Three kinds of failure go in: a cancelled task, a bridge error and a system error. Both forms of
// cancellation give Cocoa 3072. A system error keeps only its description: POSIX 28 comes out as
// Cocoa 4101, still with "No space left".
TEST(BridgeReplies, ProviderFailuresBecomeSystemErrors) {
    struct Case {
        ProviderFailure failure;
        std::string domain;
        std::int64_t code;
        std::string description;
    };
    const std::string cocoa{fp::cocoa_error_domain}, provider{fp::file_provider_error_domain};
    // A cancellation has no text of its own, so the description is the standard sentence built
    // from domain and code. Its apostrophe is the curly one, and the comparison is exact.
    const std::string bare3072 = "The operation couldn’t be completed. (NSCocoaErrorDomain error 3072.)";
    const Case cases[] = {
        {TaskCancelled{}, cocoa, 3072, bare3072},
        {FinderBridgeError::cancelled(), cocoa, 3072, bare3072},
        {FinderBridgeError::unauthenticated("a"), provider, -1000, "a"},
        {FinderBridgeError::unreachable("b"), provider, -1004, "b"},
        {FinderBridgeError::not_found("c"), provider, -1005, "c"},
        {FinderBridgeError::quota("d"), provider, -1003, "d"},
        {FinderBridgeError::message("e"), cocoa, 4101, "e"},
        {fp::Error::with_description("NSPOSIXErrorDomain", 28, "No space left"), cocoa, 4101, "No space left"},
    };
    for (const auto& c : cases) {
        const auto error = finderCocoaError(c.failure);
        EXPECT_EQ(error.domain, c.domain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.description, c.description);
    }
}

}  // namespace
}  // namespace fl::finder_extension
