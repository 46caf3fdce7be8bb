// POST /v1/delete, /v1/mkdir and /v1/move on the test service's real tree, for both kinds of
// account.
#include "finder/upload_state.hpp"
#include "platform/state_file.hpp"
#include "storage/storage_server.hpp"
#include "upload_fixture.hpp"

namespace fl::bridge::testing {
namespace {

using nlohmann::json;
using storage::percent_encode;

class StructureRouteTest : public UploadRouteTest {
protected:
    // The storage-server requests of this test with the given method, as "endpoint?query".
    std::vector<std::string> storage_calls(std::string_view method) const {
        // Cuts the common prefix off by its length, so "/api/v2/user/files?path=X" becomes
        // "files?path=X". The journal's order is kept, which the test of the delete order relies
        // on.
        std::vector<std::string> calls;
        for (const auto& entry : journal())
            if (entry.value("role", "") == "storage" && entry.value("method", "") == method)
                calls.push_back(entry["url"].get<std::string>().substr(std::string_view{"/api/v2/user/"}.size()));
        return calls;
    }
    // Read through the bridge as Finder would. Tests take it before and after a request to see
    // whether a change was recorded.
    std::uint64_t anchor() const { return get("/v1/anchor").body["anchor"].get<std::uint64_t>(); }
    // Asks the service's own tree and not the bridge, so a wrong reply from a route cannot hide
    // what is really stored.
    bool present(std::string_view path) const { return service.item_kind(credential, path).has_value(); }
};

TEST_F(StructureRouteTest, RecursiveDeleteGoesInnermostFirst) {
    service.seed_file(credential, "/Storage/T/a/b/c.txt", "c");
    service.seed_file(credential, "/Storage/T/a/d.txt", "d");
    const RouteReply reply = post("/v1/delete?path=/Storage/T&recursive=1");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_FALSE(present("/Storage/T"));
    // Builds the expected call in the form storage_calls returns, with the path percent-encoded as
    // it is in the request.
    const auto files = [](std::string_view kind, std::string_view path) {
        return std::string{kind} + "?path=" + percent_encode(path);
    };
    // Each folder is deleted after everything in it: c.txt, then b, then d.txt, then a, and T
    // last. Any other order would ask storage to remove a folder that still has content.
    EXPECT_EQ(storage_calls("DELETE"),
              (std::vector<std::string>{files("files", "/Storage/T/a/b/c.txt"), files("dirs", "/Storage/T/a/b"),
                                        files("files", "/Storage/T/a/d.txt"), files("dirs", "/Storage/T/a"),
                                        files("dirs", "/Storage/T")}));
}

TEST_F(StructureRouteTest, RefusedChildStopsTheDelete) {
    service.seed_file(credential, "/Storage/R/a.txt", "a");
    service.seed_file(credential, "/Storage/R/b.txt", "b");
    // Refuses the DELETE of a file with a 403, whose status and text must come back as the reply
    // for the whole folder.
    script_storage("files", {{"method", "DELETE"}, {"status", 403}, {"body", "locked"}});
    const std::uint64_t before = anchor();
    const RouteReply reply = post("/v1/delete?path=/Storage/R&recursive=1");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, error_body("storage", "locked"));
    // The second file is still there, so the walk ended at the refusal and did not go on to the
    // rest.
    EXPECT_TRUE(present("/Storage/R/b.txt"));
    EXPECT_EQ(anchor(), before);  // nothing recorded
}

TEST_F(StructureRouteTest, OnlyRecursiveOneDeletesATree) {
    service.seed_file(credential, "/Storage/K/x.txt", "x");
    // The value must be exactly 1. A missing key, 0, 10, a longer key that merely ends in the
    // word, and a 1 followed by a 2 all leave the folder alone.
    for (const char* query : {"path=/Storage/K", "path=/Storage/K&recursive=0", "path=/Storage/K&recursive=10",
                              "path=/Storage/K&notrecursive=1", "recursive=1&path=/Storage/K&recursive=2"}) {
        const RouteReply reply = post(std::string{"/v1/delete?"} + query);
        EXPECT_EQ(reply.status, 409) << query;
        EXPECT_EQ(reply.body, error_body("storage", "That folder still has files in it. Move or delete them first."));
        EXPECT_TRUE(present("/Storage/K/x.txt")) << query;
    }
    // The same folder goes with the exact value, which shows that the refusals above came from the
    // query and not from the folder.
    EXPECT_EQ(post("/v1/delete?path=/Storage/K&recursive=1").status, 200);
    EXPECT_FALSE(present("/Storage/K"));

    EXPECT_EQ(post("/v1/delete?path=/Storage").body, error_body("bad_request", "Storage itself can\u2019t be deleted."));
}

TEST_F(StructureRouteTest, ItemStorageCannotFindAndTheServiceCannotConfirm) {
    // Storage has no such item, so the route turns to the service, whose one scripted 500 leaves
    // open whether the item is gone.
    script_service("/api/storage/files", {{"action", "delete"}, {"status", 500}, {"body", "down"}});
    const RouteReply reply = post("/v1/delete?path=/Storage/never-there.txt&recursive=1");
    // The service's 500 is not passed on. The caller gets a 502 and is asked to try again, because
    // reporting success could hide an item that still exists.
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body, error_body("storage", "That item is still in Storage. Try deleting it again."));
    // Asked and not handled: nothing was there, so the delete is done.
    EXPECT_EQ(post("/v1/delete?path=/Storage/never-there.txt&recursive=1").status, 200);
}

TEST_F(StructureRouteTest, ObjectStoreAccountIsChangedByTheService) {
    // The steps build on each other: the new folder is the target of the move, and the last delete
    // has to take both the moved object and the one in sub.
    service.object_account(credential, {{{"path", "/Storage/O/a.jpg"}, {"text", "a"}}, {{"path", "/Storage/O/sub/b.jpg"}, {"text", "b"}}});
    // Without the recursive flag a folder with objects in it is refused, as on the storage server.
    EXPECT_EQ(post("/v1/delete?path=/Storage/O").status, 409);
    ASSERT_EQ(post("/v1/mkdir?path=/Storage/O/new").body["directory"], true);
    const RouteReply moved = post("/v1/move", {{"from", "/Storage/O/a.jpg"}, {"to", "/Storage/O/new/a.jpg"}});
    ASSERT_EQ(moved.status, 200) << moved.body.dump();
    EXPECT_EQ(moved.body["path"], "/Storage/O/new/a.jpg");
    ASSERT_EQ(post("/v1/delete?path=/Storage/O&recursive=1").status, 200);
    // No request of the whole sequence went to the storage server, so each change was made through
    // the service.
    EXPECT_EQ(requests_to("storage"), 0u);
    EXPECT_TRUE(get("/v1/list?path=/Storage/O").body["items"].empty());
}

TEST_F(StructureRouteTest, MakingFolders) {
    // Storage itself already exists, so the route answers without asking anyone. This has to run
    // first, as later requests fill the journal.
    EXPECT_EQ(post("/v1/mkdir?path=/Storage").body, (json{{"ok", true}}));
    EXPECT_TRUE(journal().empty());

    // The parent M was never seeded, so one request has to make both levels.
    const RouteReply made = post("/v1/mkdir?path=/Storage/M/deep");
    ASSERT_EQ(made.status, 200) << made.body.dump();
    EXPECT_EQ(made.body["path"], "/Storage/M/deep");
    EXPECT_EQ(service.item_kind(credential, "/Storage/M/deep"), "dir");

    // A 409, or a 400 whose text says the folder exists, counts as success and returns the record
    // of the folder. Other refusals keep their status, and a text of blanks is replaced by the
    // route's own message.
    const struct {
        json reply;
        int status;
        json body;  // null: the existing folder's record
    } cases[] = {
        {{{"status", 409}, {"body", ""}}, 200, nullptr},
        {{{"status", 400}, {"body", "Directory already exists"}}, 200, nullptr},
        {{{"status", 403}, {"body", "not yours"}}, 403, error_body("storage", "not yours")},
        {{{"status", 500}, {"body", "  "}}, 500, error_body("storage", "Could not create that folder.")},
    };
    for (const auto& c : cases) {
        json rule = c.reply;
        // Limits the rule to creating. Listings use the same endpoint, and the rows that succeed
        // still need one to find the existing folder.
        rule["method"] = "POST";
        script_storage("dirs", rule);
        const RouteReply reply = post("/v1/mkdir?path=/Storage/M/deep");
        EXPECT_EQ(reply.status, c.status) << c.reply.dump();
        if (c.body.is_null())
            EXPECT_EQ(reply.body["path"], "/Storage/M/deep") << c.reply.dump();
        else
            EXPECT_EQ(reply.body, c.body) << c.reply.dump();
    }

    // The parent's listing stays empty although storage accepts the new folder. The route looks
    // the folder up afterwards and must report an error when it cannot find it.
    script_listing("/Storage/M", {{"entries", json::array()}});
    EXPECT_EQ(post("/v1/mkdir?path=/Storage/M/hidden").body, error_body("storage", "The folder could not be created."));
}

TEST_F(StructureRouteTest, MovesStorageCannotMakeAreRefused) {
    service.seed_file(credential, "/Storage/F/x.txt", "x");
    // An upload in progress inside the folder that the refused moves name. It must still be under
    // its old path afterwards, so the refusal has to come before any upload is moved.
    finder::mark_uploading(*state, "/Storage/F/y.txt", 1);
    // A missing "from" reads as Storage itself and gets the same refusal. The last row is caught
    // because the target path lies below the source.
    const struct {
        json body;
        std::string message;
    } cases[] = {
        {{{"from", "/Storage"}, {"to", "/Storage/F"}}, "Storage itself can\u2019t be moved."},
        {{{"to", "/Storage/F"}}, "Storage itself can\u2019t be moved."},
        {{{"from", "/Storage/F"}, {"to", "/Storage/F/inner"}}, "A folder can\u2019t be moved into itself."},
    };
    for (const auto& c : cases) EXPECT_EQ(post("/v1/move", c.body).body, error_body("bad_request", c.message));
    EXPECT_TRUE(state->uploads.copy().contains("/Storage/F/y.txt"));
    // No POST reached storage, so the bridge refused these by itself.
    EXPECT_TRUE(storage_calls("POST").empty());

    // A plain rename within the folder still works while another file there is uploading.
    const RouteReply renamed = post("/v1/move", {{"from", "/Storage/F/x.txt"}, {"to", "/Storage/F/z.txt"}});
    ASSERT_EQ(renamed.status, 200) << renamed.body.dump();
    EXPECT_EQ(renamed.body["name"], "z.txt");
    EXPECT_EQ(stored("/Storage/F/z.txt"), "x");
}

TEST_F(StructureRouteTest, RefusedMovePutsTheUploadBack) {
    service.seed_folder(credential, "/Storage/P");
    // The upload lies below the folder that is moved, so its path has to change with the folder
    // and change back on refusal.
    finder::mark_uploading(*state, "/Storage/P/f.jpg", 3);
    script_storage("file-actions/move", {{"status", 403}, {"body", "refused"}});
    // Afterwards the upload must be known under P and not under Q, with its presence still
    // "uploading". Otherwise its progress would be shown for a path that storage never made.
    const RouteReply reply = post("/v1/move", {{"from", "/Storage/P"}, {"to", "/Storage/Q"}});
    EXPECT_EQ(reply.status, 403);
    EXPECT_TRUE(state->uploads.copy().contains("/Storage/P/f.jpg"));
    EXPECT_FALSE(state->uploads.copy().contains("/Storage/Q/f.jpg"));
    EXPECT_EQ(state->presence.copy().at("/Storage/P/f.jpg").state, "uploading");
}

TEST_F(StructureRouteTest, UploadingItemFollowsItsMove) {
    service.seed_folder(credential, "/Storage/W");
    // Keeps the upload from finishing, so that the move meets it while it is still in progress.
    hold_uploads(700, 1);
    ASSERT_EQ(enqueue("/Storage/W/old.bin", stage("moving-upload", "moving bytes"), 0).status, 200);
    const RouteReply moved = post("/v1/move", {{"from", "/Storage/W/old.bin"}, {"to", "/Storage/W/new.bin"}});
    ASSERT_EQ(moved.status, 200) << moved.body.dump();
    EXPECT_EQ(moved.body["presence"], "uploading");
    // The target path is held twice, in the job map and in the JSON file next to the staged bytes,
    // and the move has to change both. The size of 12 is the length of "moving bytes".
    EXPECT_EQ(state->job_paths.copy().begin()->second, "/Storage/W/new.bin");
    EXPECT_EQ(json::parse(platform::read_state_file(staging / "moving-upload.json")), (json{{"path", "/Storage/W/new.bin"}, {"size", 12}}));
    // After the upload has ended, the bytes must be at the new path with nothing at the old one,
    // and the presence must have followed too.
    settle();
    EXPECT_EQ(stored("/Storage/W/new.bin"), "moving bytes");
    EXPECT_FALSE(stored("/Storage/W/old.bin"));
    EXPECT_EQ(state->presence.copy().at("/Storage/W/new.bin").state, "downloaded");
}

TEST_F(StructureRouteTest, DeletingAnUploadStorageNeverHad) {
    service.seed_folder(credential, "/Storage/D");
    // The upload is held back, so storage does not have the file yet when the delete arrives.
    hold_uploads(700, 1);
    ASSERT_EQ(enqueue("/Storage/D/draft.bin", stage("deleted-upload", "draft"), 0).status, 200);
    const std::uint64_t before = anchor();
    EXPECT_EQ(post("/v1/delete?path=/Storage/D/draft.bin").body, (json{{"ok", true}}));
    // The anchor must grow even though storage had nothing to delete, because Finder was already
    // shown the uploading file.
    EXPECT_GT(anchor(), before);
    settle();
    // The upload may still land and be removed a little later, so this waits up to two seconds,
    // 200 times 10 ms, and stops as soon as the file is gone.
    for (int i = 0; i < 200 && stored("/Storage/D/draft.bin"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(stored("/Storage/D/draft.bin"));
}

}  // namespace
}  // namespace fl::bridge::testing
