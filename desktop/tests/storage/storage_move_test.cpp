// move_storage_item: the service first, then the storage server's move action.
#include "service_session.hpp"
#include "storage/storage_move.hpp"
#include "storage/storage_server.hpp"

namespace fl::storage {
namespace {

using nlohmann::json;

class StorageMoveTest : public ServiceSessionTest {
protected:
    // The storage-server requests this test made.
    std::vector<json> storage_requests() const {
        // Both servers are called with the same credential, so the journal mixes their requests;
        // the role tells them apart, and the order in time is kept.
        std::vector<json> found;
        for (const auto& entry : journal())
            if (entry["role"] == "storage") found.push_back(entry);
        return found;
    }
};

TEST_F(StorageMoveTest, TheServiceMayDoTheMoveItself) {
    // The mode "b2" is the one answer that ends the move at the service. A further request to the
    // storage server would try to move an item that the service has already dealt with.
    script_service("/api/storage/files", {{"status", 200}, {"json", {{"mode", "b2"}}}});
    EXPECT_TRUE(move_storage_item(session(), "/Storage/a.jpg", "/Storage/b.jpg"));
    EXPECT_TRUE(storage_requests().empty());
    ASSERT_EQ(journal().size(), 1U);
    EXPECT_EQ(journal()[0]["bodyLength"], std::string{R"({"action":"rename","path":"/Storage/a.jpg","to":"/Storage/b.jpg"})"}.size());
}

TEST_F(StorageMoveTest, OtherwiseTheStorageServerMoves) {
    struct Case {
        const char* name;
        json service_reply;
    };
    // Any of these answers hands the move to the storage server: a different mode, a 413, an array
    // that merely contains "b2", or a broken connection. A failing service therefore does not fail
    // the move.
    const Case cases[] = {
        {"another mode", {{"status", 200}, {"json", {{"mode", "sftpgo"}}}}},
        {"storage full", {{"status", 413}, {"body", "<html>full</html>"}}},
        {"not an object", {{"status", 200}, {"json", json::array({"b2"})}}},
        {"unreachable", {{"status", 200}, {"faults", {{"reset", true}}}}},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string from = "/Storage/My Photos/" + std::to_string(round) + ".jpg";
        // The increment belongs in this second line, so that both names use the same number. Each
        // round needs fresh names because the file moved in the round before, such as 0.jpg, is
        // still in the target folder.
        const std::string to = "/Storage/Best Of/" + std::to_string(round++) + ".jpg";
        service.seed_file(credential, from, "jpeg");
        service.seed_folder(credential, "/Storage/Best Of");
        auto rule = c.service_reply;
        rule["times"] = 1;
        script_service("/api/storage/files", rule);

        EXPECT_TRUE(move_storage_item(session(), from, to)) << c.name;
        EXPECT_EQ(service.item_kind(credential, from), std::nullopt) << c.name;
        EXPECT_EQ(service.item_kind(credential, to), "file") << c.name;
        const auto last = storage_requests().back();
        EXPECT_EQ(last["method"], "POST");
        // Both paths go into the query string fully encoded, slashes included, and the POST has no
        // body, hence the zero length and the absent content type.
        EXPECT_EQ(last["url"], "/api/v2/user/file-actions/move?path=" + percent_encode(from) + "&target=" +
                                   percent_encode(to));
        EXPECT_EQ(last["headers"]["content-length"], "0");
        EXPECT_FALSE(last["headers"].contains("content-type"));
    }
    // The URL expected above is built with percent_encode itself, so a mistake there would appear
    // on both sides and go unseen. This literal settles it: a slash is %2F and a space is %20.
    EXPECT_NE(storage_requests().back()["url"].get<std::string>().find("%2FStorage%2FMy%20Photos%2F"), std::string::npos);
}

TEST_F(StorageMoveTest, PassesTheStorageServersRefusalOn) {
    struct Case {
        const char* name;
        json rule;
        bridge::BridgeError error;
    };
    const std::string long_text(700, 'm');
    // The status is passed on as it came, and the text is cut to 300 characters, here from 700. An
    // empty body stays an empty message, with no default wording put in.
    const Case cases[] = {
        {"missing, empty", {{"status", 404}}, bridge::BridgeError::storage("", 404)},
        {"long text", {{"status", 500}, {"body", long_text}}, bridge::BridgeError::storage(long_text.substr(0, 300), 500)},
    };
    for (const auto& c : cases) {
        auto rule = c.rule;
        rule["times"] = 1;
        // Only the storage server's reply is scripted. The service gives its default answer, which
        // is not "b2", so the move does reach this rule.
        script_storage("file-actions/move", rule);
        const auto moved = move_storage_item(session(), "/Storage/a", "/Storage/b");
        ASSERT_FALSE(moved) << c.name;
        EXPECT_EQ(moved.error(), c.error) << c.name;
    }
    auto s = session();
    // The service address still works, so this failure comes from the second step, and it is
    // reported by the Unreachable code instead of a storage status.
    s.server_url = testing::unreachable_url(testing::kStorageHost);
    const auto unreachable = move_storage_item(s, "/Storage/a", "/Storage/b");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().code, bridge::BridgeErrorCode::Unreachable);
}

}  // namespace
}  // namespace fl::storage
