// The route table and the caller check, through curl: every route answers with its token and
// a signed-in session, and nothing answers without either.
#include "route_fixture.hpp"

#include <span>

namespace fl::bridge::testing {
namespace {

using nlohmann::json;

struct RouteRow {
    std::string_view method;
    std::string_view target;
    int status;  // with the token and a session: the route's own answer to an empty body
};

// Every route of the table, with what it answers to "{}" (or no query).
const RouteRow route_rows[] = {
    {"GET", "/v1/list", 200},
    {"GET", "/v1/item?path=/Storage", 200},
    {"GET", "/v1/anchor", 200},
    {"GET", "/v1/pending", 200},
    {"GET", "/v1/changes?since=1", 200},
    {"GET", "/v1/working-set", 200},
    {"POST", "/v1/pending/ack", 200},
    {"POST", "/v1/interest", 200},
    {"POST", "/v1/presence", 200},
    {"POST", "/v1/materialize", 200},
    {"POST", "/v1/policy", 200},
    {"POST", "/v1/caption-send", 400},
    {"POST", "/v1/assign-source", 400},
    {"POST", "/v1/share", 200},
    {"POST", "/v1/watch-notifications", 200},
    {"POST", "/v1/upload-enqueue", 400},
    {"POST", "/v1/upload", 200},
    {"POST", "/v1/mkdir", 200},
    {"POST", "/v1/delete", 400},
    {"POST", "/v1/move", 400},
    {"GET", "/v1/download?path=%2FStorage%2Fnone", 404},  // streamed by the transport, checked alike
};

// Methods and paths the table does not list, among them the routes of other parts of the drive.
const RouteRow unknown_rows[] = {
    {"PUT", "/v1/list", 404},         {"GET", "/v1/list/", 404},       {"POST", "/v1/list", 404},
    {"get", "/v1/list", 404},         {"GET", "/v1/List", 404},        {"GET", "/v1/pending/ack", 404},
    {"GET", "/v1/%6Cist", 404},       {"GET", "/nothing", 404},
};

class RouteTableTest : public RouteTest {
protected:
    RouteReply send(const RouteRow& row, bool with_token) const {
        if (row.method == "POST") return post(row.target, json::object(), with_token);
        if (row.method == "GET") return get(row.target, with_token);
        std::vector<std::string> arguments = {"-X", std::string{row.method}};
        if (with_token) arguments.insert(arguments.end(), {"-H", bearer()});
        const auto reply = curl(bridge->port(), row.target, arguments);
        return {reply.status, json::parse(reply.body, nullptr, false)};
    }
    const json unauthenticated = error_body("unauthenticated", "Open Ferry Lane Desktop and turn the Mac drive on.");
};

TEST_F(RouteTableTest, EveryRouteAnswersASignedInCaller) {
    for (const RouteRow& row : route_rows) {
        const RouteReply reply = send(row, true);
        EXPECT_EQ(reply.status, row.status) << row.method << " " << row.target << " " << reply.body.dump();
    }
    for (const RouteRow& row : unknown_rows) {
        const RouteReply reply = send(row, true);
        EXPECT_EQ(reply.status, 404) << row.method << " " << row.target;
        EXPECT_EQ(reply.body, error_body("not_found", "Unknown Finder request.")) << row.method << " " << row.target;
    }
}

TEST_F(RouteTableTest, CallerWithoutTheTokenLearnsNothing) {
    for (const std::span<const RouteRow> rows : {std::span<const RouteRow>(route_rows), std::span<const RouteRow>(unknown_rows)}) {
        for (const RouteRow& row : rows) {
            const RouteReply reply = send(row, false);
            EXPECT_EQ(reply.status, 401) << row.method << " " << row.target;
            EXPECT_EQ(reply.body, unauthenticated) << row.method << " " << row.target;
        }
    }
    const auto wrong = curl(bridge->port(), "/v1/anchor", {"-H", "Authorization: Bearer " + std::string(64, 'b')});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(journal().empty());  // storage was never asked
}

TEST_F(RouteTableTest, SignedOutStateRefusesEveryRequest) {
    state->session.set(std::nullopt);
    for (const std::span<const RouteRow> rows : {std::span<const RouteRow>(route_rows), std::span<const RouteRow>(unknown_rows)}) {
        for (const RouteRow& row : rows) {
            const RouteReply reply = send(row, true);
            EXPECT_EQ(reply.status, 401) << row.method << " " << row.target;
            EXPECT_EQ(reply.body, unauthenticated) << row.method << " " << row.target;
        }
    }
}

TEST_F(RouteTableTest, BodiesAndPathsThatCannotBeRead) {
    const struct {
        std::string_view target;
        std::string body;
        json error;
    } cases[] = {
        {"/v1/policy", "{", error_body("bad_request", "The request was not valid JSON.")},
        {"/v1/interest", R"({"path":"/Storage/../etc"})", error_body("bad_request", "Invalid path")},
        {"/v1/presence", R"({"path":"/etc/passwd"})", error_body("bad_request", "Path is outside Storage")},
    };
    for (const auto& c : cases) {
        const RouteReply reply = post_text(c.target, c.body);
        EXPECT_EQ(reply.status, 400) << c.target;
        EXPECT_EQ(reply.body, c.error) << c.target;
    }
    const RouteReply outside = get("/v1/list?path=%2Fetc");
    EXPECT_EQ(outside.status, 400);
    EXPECT_EQ(outside.body, error_body("bad_request", "Path is outside Storage"));
    // A body that is no object reads as one without keys.
    EXPECT_EQ(post_text("/v1/interest", "[1,2]").status, 200);
}

}  // namespace
}  // namespace fl::bridge::testing
