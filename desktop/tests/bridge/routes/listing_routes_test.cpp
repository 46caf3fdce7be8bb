// GET /v1/list, GET /v1/item and POST /v1/materialize through curl, for both kinds of account.
#include "route_fixture.hpp"

namespace fl::bridge::testing {
namespace {

using nlohmann::json;

class ListingRoutesTest : public RouteTest {};

TEST_F(ListingRoutesTest, ListsAFolderOfEitherAccountKind) {
    service.seed_file(credential, "/Storage/A/x.jpg", "12345");
    service.seed_folder(credential, "/Storage/A/sub");
    // The path is sent unencoded here. Its reply is the reference for the encoded request further
    // down, so both spellings must give the same JSON.
    const RouteReply plain = get("/v1/list?path=/Storage/A");
    ASSERT_EQ(plain.status, 200) << plain.body.dump();
    EXPECT_EQ(paths(plain.body["items"]), (std::vector<std::string>{"/Storage/A/sub", "/Storage/A/x.jpg"}));
    const json& file = plain.body["items"][1];
    EXPECT_EQ(file["size"], 5);
    EXPECT_EQ(file["directory"], false);
    EXPECT_EQ(file["presence"], "online");
    EXPECT_EQ(file["policy"], "lazy");
    // The key is left out when there is no error, not sent as null.
    EXPECT_FALSE(file.contains("uploadError"));
    // The percent-encoded path lists the same folder; no query lists the root.
    EXPECT_EQ(get("/v1/list?path=%2FStorage%2FA").body, plain.body);
    // The root that is listed is /Storage, so its one child A comes back and not Storage itself.
    EXPECT_EQ(paths(get("/v1/list").body["items"]), (std::vector<std::string>{"/Storage/A"}));

    // Moves the account to the object store with this one object in it. The file and folder seeded
    // above must vanish from the listing, or the route would still be reading the storage server.
    service.object_account(credential, {{{"path", "/Storage/A/in-objects.jpg"}, {"text", "ab"}}});
    const RouteReply b2 = get("/v1/list?path=/Storage/A");
    EXPECT_EQ(paths(b2.body["items"]), (std::vector<std::string>{"/Storage/A/in-objects.jpg"}));
    // Counted after the fourth listing, so a total of three also shows that the object-store
    // listing did not go through the storage server.
    EXPECT_EQ(requests_to("storage"), 3u);  // the three listings before the account moved

    const RouteReply gone = get("/v1/list?path=/Storage/Gone");
    EXPECT_EQ(gone.status, 200);  // the object store cannot tell a gone folder from an empty one
}

TEST_F(ListingRoutesTest, StorageErrorsPassThrough) {
    // A 404 with an empty body gets the route's own message, since storage gave no text to pass
    // on.
    script_listing("/Storage/Gone", {{"status", 404}, {"body", ""}});
    EXPECT_EQ(get("/v1/list?path=/Storage/Gone").body, error_body("not_found", "That folder is no longer in Storage."));
    // Valid JSON of the wrong shape: an object where a listing is due. Storage said 200, but the
    // caller must get an error, because an empty folder would look as if its files were gone.
    script_listing("/Storage/Bad", {{"status", 200}, {"body", "{}"}});
    const RouteReply bad = get("/v1/list?path=/Storage/Bad");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.body, error_body("storage", "Storage returned an unexpected folder listing."));
    // Any text that storage gives with a refusal such as this 403 reaches the caller unchanged,
    // along with the status.
    script_listing("/Storage/No", {{"status", 403}, {"body", "denied"}});
    const RouteReply denied = get("/v1/list?path=/Storage/No");
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(denied.body, error_body("storage", "denied"));
    // A refusal whose text is not UTF-8 still gets its reply, with U+FFFD for the bad byte.
    script_storage("dirs", {{"status", 403}, {"bodyBase64", "/yBkZW5pZWQ="}});  // "\xff denied"
    const RouteReply bytes = get("/v1/list?path=/Storage/Bytes");
    EXPECT_EQ(bytes.status, 403);
    EXPECT_EQ(bytes.body, error_body("storage", "\xef\xbf\xbd denied"));
}

TEST_F(ListingRoutesTest, ItemRecords) {
    // Nothing is seeded at this path, so the record can come only from the parent folder's
    // listing. The version joins time and size: last_modified "7" and size 1 give "7:1".
    script_listing("/Storage/I", {{"entries", {{{"name", "one.jpg"}, {"size", 1}, {"last_modified", "7"}}}}});
    const RouteReply one = get("/v1/item?path=/Storage/I/one.jpg");
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(one.body, json::parse(R"({"path":"/Storage/I/one.jpg","name":"one.jpg","directory":false,"size":1,
        "mtime":"7","version":"7:1","policy":"lazy","presence":"online","pinned":false,"eager":false})"));
    // The name is absent from the parent, which makes the item a 404 with the wording for a file,
    // unlike the folder text of the listing route.
    const RouteReply missing = get("/v1/item?path=/Storage/I/two.jpg");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, error_body("not_found", "That file is no longer in Storage."));
    // With no path the item is the root, whose version has a form of its own.
    EXPECT_EQ(get("/v1/item").body["version"], "root:0:plain");
}

TEST_F(ListingRoutesTest, MaterializeQueuesEveryFileOnce) {
    service.seed_folder(credential, "/Storage/M");
    // A size of -1 marks an entry as a folder, so a and b are entered through their own listings
    // below and are not queued themselves.
    script_listing("/Storage/M", {{"entries", {{{"name", "a"}, {"size", -1}}, {{"name", "b"}, {"size", -1}},
                                              {{"name", "top.jpg"}, {"size", 1}}}}});
    script_listing("/Storage/M/a", {{"entries", {{{"name", "1.jpg"}, {"size", 1}}}}});
    script_listing("/Storage/M/b", {{"entries", {{{"name", "2.jpg"}, {"size", 1}}}}});
    // An entry from before the request, which must survive and stay in front of the new ones.
    state->pending.set({"/Storage/earlier"});
    // The order is part of the check: the folder's own files come first, then the subfolders from
    // last to first, so b is walked before a.
    const std::vector<std::string> files{"/Storage/M/top.jpg", "/Storage/M/b/2.jpg", "/Storage/M/a/1.jpg"};

    const RouteReply first = post("/v1/materialize", {{"path", "/Storage/M"}});
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_EQ(first.body["files"].get<std::vector<std::string>>(), files);
    // The second request reports the same three files but must not queue them again.
    const RouteReply again = post("/v1/materialize", {{"path", "/Storage/M"}});
    EXPECT_EQ(again.body, first.body);
    // The queue keeps the order of insertion: the earlier entry, then the three files as the walk
    // found them.
    const auto pending = state->pending.copy();
    EXPECT_EQ(std::vector<std::string>(pending.begin(), pending.end()),
              (std::vector<std::string>{"/Storage/earlier", "/Storage/M/top.jpg", "/Storage/M/b/2.jpg",
                                        "/Storage/M/a/1.jpg"}));

    // One file queues itself; a missing one is the lookup's error.
    EXPECT_EQ(post("/v1/materialize", {{"path", "/Storage/M/a/1.jpg"}}).body["files"],
              json::array({"/Storage/M/a/1.jpg"}));
    // Still four, one earlier entry and three files, as 1.jpg was already queued.
    EXPECT_EQ(state->pending.copy().size(), 4u);
    EXPECT_EQ(post("/v1/materialize", {{"path", "/Storage/M/nope"}}).status, 404);
}

}  // namespace
}  // namespace fl::bridge::testing
