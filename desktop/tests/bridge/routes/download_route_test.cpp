// GET /v1/download through a real bridge: whole-file GETs passed through, ranged pieces sent
// in order, the fall-backs before Finder's head and the refusals, with curl and raw sockets
// as Finder and the test service as storage.
#include "bridge/download_framing.hpp"
#include "download_fixture.hpp"
#include "platform/paths.hpp"

#include <chrono>
#include <thread>

namespace fl::bridge::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1'048'576;
// Exactly two pieces of 8 MiB: 2 x 8388608 = 16777216. Range ends are inclusive, so piece 0 stops
// at 8388607, piece 1 starts one byte later, and 16777215 is the last byte of the file.
constexpr std::uint64_t kTwoPieces = 16'777'216;
const std::string kPiece0 = "bytes=0-8388607";
const std::string kPiece1 = "bytes=8388608-16777215";

std::vector<std::string> sorted(std::vector<std::string> items) {
    std::ranges::sort(items);
    return items;
}

// Assembly files of this process still in the private temporary folder.
std::size_t assembly_files() {
    // Without the folder there can be no leftovers, so a failed lookup counts as zero.
    const auto folder = platform::private_temp_folder("ferrylane-finder");
    if (!folder) return 0;
    // The process id keeps files of other test processes out of the count, and the closing dash
    // stops id 12 from matching files of id 123.
    const std::string prefix = "ferrylane-finder-" + std::to_string(::getpid()) + "-";
    std::size_t count = 0;
    std::error_code ignored;
    // With the error code passed in, a folder that cannot be opened gives the end iterator at
    // once, and the count stays zero.
    for (const auto& entry : fs::directory_iterator(*folder, ignored))
        count += entry.path().filename().string().starts_with(prefix) ? 1u : 0u;
    return count;
}

// Polls up to 500 times, 10 ms apart, so about five seconds, then checks one last time. Needed
// where the bridge cleans up after the client's side of the connection has already ended.
template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(DownloadRouteTest, SmallFileIsOneGetInChunks) {
    // 10 MiB is more than one 8 MiB piece but less than two, and is still fetched whole.
    object_file("/Storage/small.bin", 10 * kMiB);
    const std::string reply = exchange(bridge->port(), raw_request("/Storage/small.bin"));
    ASSERT_TRUE(reply.starts_with(kDownloadHead)) << reply.substr(0, 200);
    // The body is cut off the raw reply at this length, so the fixed head is pinned to its exact
    // size as well.
    EXPECT_EQ(kDownloadHead.size(), 106u);
    const Chunked chunked = read_chunked(std::string_view{reply}.substr(kDownloadHead.size()));
    ASSERT_TRUE(chunked.ok);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 10 MiB strings on a
    // mismatch.
    EXPECT_TRUE(chunked.data == object_bytes("/Storage/small.bin"));
    // The list holds the range of each object GET, with an empty string for a GET of the whole
    // file.
    EXPECT_EQ(object_gets(), std::vector<std::string>{""});
    EXPECT_FALSE(board_holds("finder-down:/Storage/small.bin"));
}

TEST_F(DownloadRouteTest, LargeFileComesInPiecesSentInOrder) {
    object_file("/Storage/large.bin", kTwoPieces);
    // The first piece answers late, so the last one is complete first and must wait.
    script_object(kPiece0, {{"faults", {{"delayHeadMs", 400}}}});
    const CurlReply reply = download("/Storage/large.bin");
    ASSERT_EQ(reply.status, 200) << reply.head;
    EXPECT_TRUE(reply.body == object_bytes("/Storage/large.bin"));
    // The pieces are fetched side by side, so the order in which the store saw them is not fixed.
    // Sorting leaves the check on which ranges were asked for, while the body check above covers
    // the order of sending.
    EXPECT_EQ(sorted(object_gets()), (std::vector<std::string>{kPiece0, kPiece1}));
    EXPECT_EQ(assembly_files(), 0u);
    EXPECT_EQ(state->pacer->in_flight(), 0u);
}

TEST_F(DownloadRouteTest, UnknownSizeIsOneGetEvenWhenLarge) {
    // At 17 MiB this file is large enough for pieces, but with its size unknown there is no end to
    // compute ranges from.
    object_file("/Storage/unknown.bin", kTwoPieces + kMiB, Known::No);
    const CurlReply reply = download("/Storage/unknown.bin");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body == object_bytes("/Storage/unknown.bin"));
    EXPECT_EQ(object_gets(), std::vector<std::string>{""});
}

// A piece that fails while the first is still waiting for its head: nothing went to Finder,
// so the file comes in one GET instead, and arrives whole and right.
TEST_F(DownloadRouteTest, PieceFailureBeforeTheHeadFallsBackToOneGet) {
    // Has the full length of a piece, so the length check cannot catch it. The content-range
    // header gives it away: it names bytes 0-8388607 in answer to a request for 8388608-16777215.
    const std::string wrong_place(8 * kMiB, 'x');
    // Each rule spoils the second piece in its own way: a 200 where a 206 is due, a wrong range,
    // 8388607 of 8388608 bytes, and a 503.
    const struct {
        std::string name;
        json rule;
    } cases[] = {
        {"whole file for a range", {{"status", 200}, {"body", "not a piece"}}},
        {"range elsewhere in the file",
         {{"status", 206}, {"headers", {{"content-range", "bytes 0-8388607/16777216"}}}, {"body", wrong_place}}},
        {"one byte short", {{"faults", {{"closeAfterBytes", 8 * kMiB - 1}}}}},
        {"slow down", {{"status", 503}, {"body", "busy"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index, taken from its address, gives each case a path of its own, from
        // fallback-0 to fallback-3, so no board entry or stored object is shared between them.
        const std::string path = "/Storage/fallback-" + std::to_string(&c - cases) + ".bin";
        object_file(path, kTwoPieces);
        // Holds back the first piece's head for 700 ms, so the second piece fails while nothing
        // has been sent to Finder. Once a head is out, starting over with one GET is no longer
        // possible.
        script_object(kPiece0, {{"faults", {{"delayHeadMs", 700}}}});
        script_object(kPiece1, c.rule);
        // The list of GETs grows over all the cases, so each case counts from where the last one
        // ended.
        const std::size_t before = object_gets().size();
        const CurlReply reply = download(path);
        ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
        EXPECT_TRUE(reply.body == object_bytes(path));
        const auto gets = object_gets();
        // Exactly one GET without a range may follow the failed pieces. Ranged GETs are left out
        // of the count.
        EXPECT_EQ(std::ranges::count(gets.begin() + static_cast<std::ptrdiff_t>(before), gets.end(), ""), 1);
        EXPECT_EQ(assembly_files(), 0u);
    }
}

TEST_F(DownloadRouteTest, FailureAfterTheHeadClosesWithoutTheEndMarker) {
    object_file("/Storage/cut.bin", kTwoPieces);
    // The first piece breaks off after 3 of its 8 MiB, when the head has already gone to Finder.
    script_object(kPiece0, {{"faults", {{"closeAfterBytes", 3 * kMiB}}}});
    const std::string reply = exchange(bridge->port(), raw_request("/Storage/cut.bin"));
    ASSERT_TRUE(reply.starts_with(kDownloadHead));
    // The 200 is already sent and cannot be taken back, so the missing last chunk is what tells
    // the client that the file is incomplete.
    EXPECT_FALSE(reply.ends_with(kDownloadEnd));
    EXPECT_LT(reply.size(), kTwoPieces);
    // The client sees the connection close before the bridge has necessarily finished its cleanup,
    // so both checks poll.
    EXPECT_TRUE(eventually([] { return assembly_files() == 0; }));
    EXPECT_TRUE(eventually([] { return !board_holds("finder-down:/Storage/cut.bin"); }));
}

// Finder leaving halfway frees the board entry, the transfer slots and the assembly file.
TEST_F(DownloadRouteTest, FinderLeavingFreesEverything) {
    // The two sizes take the two ways through the route: 10 MiB comes in one GET, 16 MiB in ranged
    // pieces through an assembly file.
    for (const std::uint64_t size : {10 * kMiB, kTwoPieces}) {
        SCOPED_TRACE(size);
        const std::string path = "/Storage/leave-" + std::to_string(size) + ".bin";
        object_file(path, size);
        // At 1 MiB a second the 10 MiB file would take about ten seconds, so the client leaves
        // well before its end.
        script_object("", {{"faults", {{"throttleBytesPerSecond", kMiB}}}, {"times", 3}});
        {
            // The inner scope is what makes Finder leave: the client is destroyed at its end, as
            // soon as the reply has begun to arrive.
            RawClient finder(bridge->port());
            ASSERT_TRUE(finder.send(raw_request(path)));
            ASSERT_TRUE(finder.readable_within(std::chrono::seconds(5)));
        }
        EXPECT_TRUE(eventually([&] { return !board_holds("finder-down:" + path); }));
        EXPECT_TRUE(eventually([&] { return state->pacer->in_flight() == 0; }));
        EXPECT_TRUE(eventually([] { return assembly_files() == 0; }));
        // The rule may be used three times and can have uses left, so it is removed before the
        // next size runs.
        service.admin("DELETE", "/rules?credential=" + credential);
    }
}

TEST_F(DownloadRouteTest, StorageServerAccountDownloadsThroughTheServer) {
    // The service's answer for the file chooses the way: this mode sends the download to the
    // storage server, and the empty list of object GETs below proves that the object store was not
    // asked.
    script_service("/api/storage/files", {{"status", 200}, {"json", {{"mode", "sftpgo"}}}});
    service.seed_file(credential, "/Storage/notes.txt", "from the storage server");
    const CurlReply reply = download("/Storage/notes.txt");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "from the storage server");
    EXPECT_TRUE(object_gets().empty());
}

TEST_F(DownloadRouteTest, Refusals) {
    object_file("/Storage/there.bin", 1000);
    // An address on the accepted host, so that in the blank-token row the token is the one thing
    // wrong.
    const std::string address = service.url(fl::testing::kDownloadHost, "/file/ferrylane/none");
    // The text of a refusal can outweigh its status: a 503 that speaks of an exceeded cap becomes
    // 413 with code quota, while a plain 500 or 502 keeps its status under code storage. A token
    // of spaces and tabs counts as missing.
    const struct {
        std::string name;
        json service_reply;  // null: the real answer
        json object_reply;   // null: the real object store
        int status;
        std::string code;
        std::string message;  // empty: not compared
    } cases[] = {
        {"allowance used up", {{"stopped", true}}, nullptr, 413, "quota", ""},
        {"address off the object store", {{"mode", "b2"}, {"url", "https://example.com/file/x"}, {"authorization", "t"}},
         nullptr, 500, "storage", "The storage download address was not accepted."},
        {"blank token", {{"mode", "b2"}, {"url", address}, {"authorization", " \t"}}, nullptr, 500, "storage",
         "The storage download is missing its token."},
        {"object gone", nullptr, {{"status", 404}, {"body", "no"}}, 404, "not_found", "That file is no longer in Storage."},
        {"quota in a 503", nullptr, {{"status", 503}, {"body", "Download cap: quota exceeded"}}, 413, "quota", ""},
        {"other refusal", nullptr, {{"status", 500}, {"body", "storage broke"}}, 500, "storage", "storage broke"},
        {"empty refusal", nullptr, {{"status", 502}, {"body", ""}}, 502, "storage", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A scripted answer is spent by its own row's download, which is why later rows with null
        // here get the real answer again.
        if (!c.service_reply.is_null()) script_service("/api/storage/files", {{"status", 200}, {"json", c.service_reply}});
        if (!c.object_reply.is_null()) script_object("", c.object_reply);
        const CurlReply reply = download("/Storage/there.bin");
        EXPECT_EQ(reply.status, c.status) << reply.body;
        const json body = json::parse(reply.body, nullptr, false);
        EXPECT_EQ(body.value("code", ""), c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(body.value("error", ""), c.message);
        }
        EXPECT_FALSE(board_holds("finder-down:/Storage/there.bin"));
    }
    // Two rows end in quota, the first and the fifth, yet they share one event because they run
    // close together.
    const auto limits = std::ranges::count_if(events.events(), [](const auto& e) { return e.name == "storage-limit"; });
    EXPECT_EQ(limits, 1);  // at most one in 20 s
}

// The file exists, so the 401 can come from nothing but the missing token, and the empty list of
// GETs shows that the check runs before the object store is asked.
TEST_F(DownloadRouteTest, CallerIsChecked) {
    object_file("/Storage/secret.bin", 10);
    const CurlReply reply = curl(bridge->port(), "/v1/download?path=%2FStorage%2Fsecret.bin");
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(object_gets().empty());
}

}  // namespace
}  // namespace fl::bridge::testing
