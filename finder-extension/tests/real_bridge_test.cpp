// The extension against the real bridge: the Finder drive started and stopped through the
// desktop application's drive commands in a child process (finder_drive_peer), signed in to the
// test service, in a home of the test's own. Lookups, listings, changes and names that need encoding round-trip; a stopped
// drive and a restarted one are seen the way the Finder would see them.
#include "real_bridge_fixture.hpp"

namespace fl::finder_extension {
namespace {

TEST_F(RealBridgeTest, RealRepliesMapToTheFinderErrors) {
    const auto root = bridge->item("/Storage");
    ASSERT_TRUE(root) << described(root.error());
    EXPECT_EQ(FerryLaneItem{*root}.item_identifier(), kRoot);
    EXPECT_TRUE(root->directory);

    const auto missing = bridge->item("/Storage/not-there.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(finderCocoaError(missing.error()).code, -1005);
    const auto outside = bridge->item(std::string{fp::working_set_item_identifier});
    ASSERT_FALSE(outside);
    EXPECT_EQ(described(outside.error()), "NSCocoaErrorDomain 4101 Path is outside Storage");

    const auto wrong_file = home.path() / "wrong.json";
    std::ofstream{wrong_file} << json{{"port", connection()["port"]}, {"token", "wrong"}}.dump();
    FinderBridge wrong{FinderBridgeSetup{&extension_clock, {wrong_file}, [](const std::string&) {}}};
    const auto refused = wrong.anchor();
    ASSERT_FALSE(refused);
    EXPECT_EQ(described(refused.error()),
              "NSFileProviderErrorDomain -1000 Open Ferry Lane Desktop and turn the Mac drive on.");
}

TEST_F(RealBridgeTest, NamesThatNeedEncodingRoundTrip) {
    const std::vector<std::string> names{"a b.txt", "a&b.txt", "a=b.txt", "a+b.txt", "a#b.txt",
                                         "a%20b.txt", "a?b.txt", "café.txt", "recursive=1"};
    for (const auto& name : names) service.seed_file(credential, "/Storage/Jobs/" + name, name);
    for (const auto& name : names) {
        const auto found = bridge->item("/Storage/Jobs/" + name);
        ASSERT_TRUE(found) << name << ": " << described(found.error());
        EXPECT_EQ(found->path, "/Storage/Jobs/" + name);
        EXPECT_EQ(found->name, name);
    }
    const auto listed = bridge->list("/Storage/Jobs");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), names.size());
}

TEST_F(RealBridgeTest, ListingsAndTheChangeOfAPresence) {
    auto provider_enumerator = std::make_unique<FerryLaneEnumerator>(kRoot, bridge, tasks);
    auto listing = std::make_shared<RecordingEnumeration>();
    provider_enumerator->enumerate_items(listing, {});
    tasks.run_pending();
    ASSERT_TRUE(listing->finished());
    EXPECT_NE(listing->lines().front().find("/Storage/hello.txt"), std::string::npos) << listing->lines().front();

    std::optional<fp::SyncAnchor> anchor;
    provider_enumerator->current_sync_anchor([&](std::optional<fp::SyncAnchor> a) { anchor = a; });
    tasks.run_pending();
    ASSERT_TRUE(anchor);
    bridge->setPresence("/Storage/hello.txt", "downloaded", "7");
    auto changes = std::make_shared<RecordingChanges>();
    provider_enumerator->enumerate_changes(changes, *anchor);
    tasks.run_pending();
    const auto lines = changes->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("updated [/Storage/hello.txt"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.back().substr(0, 7), "finish ");
    provider_enumerator->invalidate();
}

TEST_F(RealBridgeTest, WritesReachTheStorageServer) {
    uploads_to_storage();
    const auto made = bridge->mkdir("/Storage/Jobs/New");
    ASSERT_TRUE(made) << described(made.error());
    EXPECT_TRUE(made->directory);
    EXPECT_EQ(service.item_kind(credential, "/Storage/Jobs/New"), "dir");

    fl::testing::TempFolder local{"fl-ext-upload-"};
    const auto file = local.path() / "a.txt";
    std::ofstream{file} << "ferry";
    const auto uploaded = bridge->upload("/Storage/Jobs/New/a.txt", file);
    ASSERT_TRUE(uploaded) << described(uploaded.error());
    EXPECT_EQ(uploaded->size, 5);
    EXPECT_EQ(stored_base64("/Storage/Jobs/New/a.txt"), "ZmVycnk=");

    const auto moved = bridge->move("/Storage/Jobs/New/a.txt", "/Storage/Jobs/b.txt");
    ASSERT_TRUE(moved) << described(moved.error());
    EXPECT_EQ(moved->path, "/Storage/Jobs/b.txt");
    EXPECT_EQ(stored_base64("/Storage/Jobs/b.txt"), "ZmVycnk=");
    EXPECT_FALSE(service.item_kind(credential, "/Storage/Jobs/New/a.txt"));

    // A folder with contents goes only when asked for recursively.
    ASSERT_TRUE(bridge->upload("/Storage/Jobs/New/c.txt", file));
    const auto refused = bridge->remove("/Storage/Jobs/New", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(described(refused.error()),
              "NSCocoaErrorDomain 4101 That folder still has files in it. Move or delete them first.");
    EXPECT_EQ(service.item_kind(credential, "/Storage/Jobs/New/c.txt"), "file");
    const auto whole = bridge->remove("/Storage/Jobs/New", true);
    ASSERT_TRUE(whole) << described(whole.error());
    EXPECT_FALSE(service.item_kind(credential, "/Storage/Jobs/New"));
    const auto single = bridge->remove("/Storage/Jobs/b.txt", false);
    ASSERT_TRUE(single) << described(single.error());
    EXPECT_FALSE(service.item_kind(credential, "/Storage/Jobs/b.txt"));
}

TEST_F(RealBridgeTest, AStoppedDriveAndARestartedOne) {
    ASSERT_TRUE(bridge->anchor());
    stop_drive();
    // The cached connection now points at a closed port: unreachable, and the cache is dropped.
    const auto stopped = bridge->list("/Storage");
    ASSERT_FALSE(stopped);
    EXPECT_EQ(described(stopped.error()),
              "NSFileProviderErrorDomain -1004 Open Ferry Lane Desktop and leave the Mac drive turned on.");
    const auto gone = bridge->list("/Storage");
    ASSERT_FALSE(gone);
    EXPECT_EQ(finderCocoaError(gone.error()).code, -1000);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].find("secret"), std::string::npos);
    bridge->setPresence("/Storage/hello.txt", "online", "");  // returns, whatever happens

    start_drive();
    const auto back = bridge->list("/Storage");
    ASSERT_TRUE(back) << described(back.error());
    EXPECT_EQ(bridge->connection()->token, connection()["token"].get<std::string>());
}

// While the domain is still there (the app has stopped its bridge and is removing the domain,
// or it ended without turning the drive off), a listing reaches the provider: the first one
// after the stop fails with -1004, and once connection.json is gone the Finder hears -1000.
TEST_F(RealProviderTest, TheFinderListingAfterAStopFailsWithUnreachable) {
    ASSERT_TRUE(system->list(kRoot));
    stop_drive();
    const auto stopped = system->list(kRoot);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, -1004) << stopped.error().description;
    const auto gone = system->list(kRoot);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, -1000);
    start_drive();
    EXPECT_TRUE(system->list(kRoot));
}

TEST_F(RealBridgeTest, TheHostListsFollowsSignalsAndSeesTheDriveStopRestartAndTheAppGo) {
    // The drive's library registered the domain in this test's home, where the host looks.
    auto registry = std::make_shared<fp::LocalRegistryBackend>(fp::LocalRegistryBackend::default_folder());
    ASSERT_EQ(registry->domains().size(), 1u);
    const fp::Domain domain = registry->domains().front();
    testing::ChildLines host{FL_PROVIDER_HOST, {FL_PROVIDER_MODULE}};

    const auto root = host.ask({{"command", "list"}});
    ASSERT_EQ(root["ok"], true) << root;
    EXPECT_NE(root.dump().find("/Storage/hello.txt"), std::string::npos) << root;
    const auto jobs = host.ask({{"command", "list"}, {"item", "/Storage/Jobs"}});
    ASSERT_EQ(jobs["ok"], true) << jobs;
    const auto stat = host.ask({{"command", "stat"}, {"item", "/Storage/hello.txt"}});
    EXPECT_EQ(stat["item"]["size"], 5) << stat;

    // A signal another process leaves in the call log reaches the host's replica.
    bridge->setPresence("/Storage/hello.txt", "downloaded", "2");
    registry->signal_enumerator(domain, kRoot, {});
    const auto event = host.ask({{"command", "stat"}, {"item", "/Storage/Jobs"}});
    EXPECT_EQ(event, (json{{"event", "signalled"}, {"container", kRoot}, {"ok", true}}));
    EXPECT_EQ(host.line()["ok"], true);

    // Turning the drive off removes the domain: the host drops the extension.
    stop_drive();
    const auto stopped = host.ask({{"command", "list"}});
    EXPECT_EQ(stopped["code"], -2013) << stopped;
    // Turned on again, the domain and a new bridge are picked up.
    start_drive();
    const auto back = host.ask({{"command", "list"}});
    EXPECT_EQ(back["ok"], true) << back;
    // The app ending without turning the drive off leaves the domain: the next listing finds
    // nobody on the announced port.
    drive->kill_now();
    const auto gone = host.ask({{"command", "list"}});
    EXPECT_EQ(gone["code"], -1004) << gone;
}

}  // namespace
}  // namespace fl::finder_extension

