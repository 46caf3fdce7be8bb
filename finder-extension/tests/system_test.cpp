// The provider driven by the kit's System as the File Provider system would drive it: listings
// into the replica, signalled changes until none are coming, the relist after an expired
// anchor, and the Finder's operations reaching the entry points.
#include "canned_bridge.hpp"
#include "record_fixture.hpp"
#include "fileprovider/system.hpp"
#include "provider.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace fl::finder_extension {
namespace {

using testing::record;
using testing::write_connection;
using nlohmann::json;
// Runs a real provider under the kit's System, with a canned HTTP server in place of the app. Each
// test sets the reply for a route, performs an operation on System, and then checks both the
// replica it keeps and the request the server received. The anchor ties the steps of the listing
// test together: the listing stores it, the next signal sends it, and the reply moves it on. The
// same checks run at teardown after each test.
const std::string kRoot{fp::root_container_item_identifier};


// Keeps the order of the items, so the comparisons below check order as well as content.
std::vector<std::string> identifiers(const std::vector<fp::ReplicaItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.identifier);
    return out;
}

class SystemTest : public ::testing::Test {
protected:
    fl::testing::TempFolder folder{"fl-system-"};
    testing::CannedBridge server;
    // Declared before provider and system, and so destroyed after them: the provider is given a
    // pointer to this pool and must not outlive it.
    AsioTasks tasks{4};
    std::shared_ptr<Provider> provider;
    std::unique_ptr<fp::System> system;

    void SetUp() override {
        const auto file = folder.path() / "connection.json";
        write_connection(file, server.port());
        // This number becomes the anchor of the first listing and returns as since=40 in the first
        // change request.
        server.json("/v1/anchor", 200, R"({"anchor":40})");
        server.json("/v1/interest", 200, R"({"ok":true})");
        // No group container: the canned bridge gets file contents directly.
        provider = Provider::create({"d", "D"}, {&tasks, FinderBridgeSetup{&platform::system_clock(), {file}, [](const std::string&) {}},
                                                 [](std::string_view) { return std::optional<std::filesystem::path>{}; }});
        system = std::make_unique<fp::System>(provider, std::chrono::seconds{10});
    }
    void TearDown() override {
        // A completion handler may be called once only; a second call in any test would be counted
        // and fail here.
        EXPECT_EQ(system->repeated_completions(), 0);
        provider->invalidate();
    }
};

TEST_F(SystemTest, ListingsSignalsAndTheExpiredRelist) {
    server.json("/v1/list", 200, json{{"items", {record("/Storage/a.jpg"), record("/Storage/Jobs", true)}}}.dump());
    const auto listed = system->list(kRoot);
    ASSERT_TRUE(listed);
    EXPECT_EQ(identifiers(*listed), (std::vector<std::string>{"/Storage/a.jpg", "/Storage/Jobs"}));
    EXPECT_EQ(system->anchor(kRoot), (fp::SyncAnchor{"40"}));
    // Identifiers sort by byte value, and the capital J of Jobs comes before the small a of a.jpg.
    // Index 0 is therefore the folder, although the server listed it second.
    EXPECT_TRUE(system->children(kRoot)[0].folder);  // the replica keeps identifier order

    // One update and one deletion against the replica of a.jpg and Jobs leave Jobs and New. With
    // more false, the signal needs no further page.
    server.json("/v1/changes", 200,
                json{{"expired", false}, {"anchor", 41}, {"more", false}, {"updated", {record("/Storage/New", true)}},
                     {"deleted", {"/Storage/a.jpg"}}}
                    .dump());
    ASSERT_TRUE(system->signal(kRoot));
    EXPECT_EQ(identifiers(system->children(kRoot)), (std::vector<std::string>{"/Storage/Jobs", "/Storage/New"}));
    EXPECT_EQ(system->anchor(kRoot), (fp::SyncAnchor{"41"}));
    // The query carries the anchor from before the signal, 40, while the replica now holds 41.
    EXPECT_EQ(server.targets().back(), "/v1/changes?folder=%2FStorage&since=40");

    // An expired anchor of the working set ends with -1002: the system lists it afresh.
    server.json("/v1/changes", 200,
                R"({"expired":true,"anchor":50,"more":false,"updated":[],"deleted":[]})");
    server.json("/v1/working-set", 200, json{{"items", {record("/Storage/Jobs/keep.jpg")}}}.dump());
    // The change reply holds no items, so keep.jpg can only have come from the fresh working-set
    // listing.
    ASSERT_TRUE(system->signal(std::string{fp::working_set_item_identifier}));
    EXPECT_EQ(identifiers(system->children(std::string{fp::working_set_item_identifier})),
              std::vector<std::string>{"/Storage/Jobs/keep.jpg"});

    server.json("/v1/list", 404, R"({"error":"That folder is no longer in Storage.","code":"not_found"})");
    const auto gone = system->list("/Storage/Gone");
    ASSERT_FALSE(gone);
    // The server's not_found answer reaches the system as a missing item, not as a general
    // failure.
    EXPECT_EQ(gone.error().code, -1005);
}

TEST_F(SystemTest, LookupsAndTheOperationsAsTheFinderMakesThem) {
    server.json("/v1/item", 200, record("/Storage/a.jpg").dump());
    const auto found = system->stat("/Storage/a.jpg");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, 5);
    // The parent folder /Storage is reported under the root container's identifier and not as a
    // path, so the system can match it to its root.
    EXPECT_EQ(found->parent, kRoot);

    const auto local = folder.path() / "user.jpg";
    std::ofstream{local} << "bytes";
    server.json("/v1/upload", 200, record("/Storage/user.jpg").dump());
    const auto made = system->create(kRoot, "user.jpg", false, local);
    ASSERT_TRUE(made) << made.error().description;
    EXPECT_EQ(made->identifier, "/Storage/user.jpg");
    // The body is the file's raw bytes, with no wrapping around them.
    EXPECT_EQ(server.bodies().back(), "bytes");

    server.json("/v1/delete", 200, R"({"ok":true})");
    EXPECT_TRUE(system->remove("/Storage/a.jpg"));
    // Without the second argument the request says recursive=0, so deleting a folder with its
    // contents has to be asked for.
    EXPECT_EQ(server.targets().back(), "/v1/delete?path=%2FStorage%2Fa.jpg&recursive=0");
    EXPECT_TRUE(system->remove("/Storage/Jobs", true));
    EXPECT_EQ(server.targets().back(), "/v1/delete?path=%2FStorage%2FJobs&recursive=1");

    server.json("/v1/share", 200, R"({"ok":true})");
    EXPECT_TRUE(system->action("com.ferrylane.desktop.action.share", {"/Storage/Jobs"}));
    EXPECT_EQ(server.bodies().back(), R"({"path":"/Storage/Jobs"})");
    // The trash has no listing, and asking for it must end in an error, not in an empty folder.
    EXPECT_FALSE(system->list(std::string{fp::trash_container_item_identifier}));
}

}  // namespace
}  // namespace fl::finder_extension
