// The Finder's writes through the provider against the real bridge: dropped files go through the
// shared staging folder and the app's upload jobs to the storage server; folders, renames, moves
// and deletions reach it as well; names the bridge would rewrite never leave the Mac.
#include "test_waits.hpp"
#include "real_bridge_fixture.hpp"

#include <future>
#include <thread>

namespace fl::finder_extension {
namespace {

using testing::entries;
using testing::eventually;
using namespace std::chrono_literals;

class RealWritesTest : public RealProviderTest {
protected:
    fs::path staging = home.path() / "Library/Group Containers/QZ7TEAMX42.com.ferrylane.desktop/finder-uploads";

    void SetUp() override {
        RealProviderTest::SetUp();
        uploads_to_storage();
    }
    fs::path local(const std::string& name, const std::string& bytes) const {
        const auto file = home.path() / name;
        std::ofstream{file, std::ios::binary} << bytes;
        return file;
    }
    // A file created through the provider as the Finder hands it over; the answered item.
    std::expected<std::shared_ptr<const fp::Item>, fp::Error> drop(Provider& into, const std::string& name,
                                                                    const fs::path& contents) {
        std::promise<std::expected<std::shared_ptr<const fp::Item>, fp::Error>> answered;
        into.create_item({kRoot, name, fp::ContentType::from_extension("jpg")}, {}, contents,
                         [&](auto item, fp::ChangedFields, bool, std::optional<fp::Error> error) {
                             if (error) return answered.set_value(std::unexpected(*error));
                             answered.set_value(item);
                         });
        return answered.get_future().get();
    }
    std::string presence(const std::string& path) {
        const auto found = bridge->item(path);
        return found ? found->presence : "";
    }
};

TEST_F(RealWritesTest, ADroppedFileIsStagedUploadedAndTheStagingFolderEmpties) {
    const auto dropped = drop(*provider, "drop.jpg", local("drop.jpg", "dropped bytes"));
    ASSERT_TRUE(dropped) << dropped.error().description;
    EXPECT_TRUE((*dropped)->is_uploading());
    EXPECT_TRUE(eventually([&] { return stored_base64("/Storage/drop.jpg") == "ZHJvcHBlZCBieXRlcw=="; }));
    EXPECT_TRUE(eventually([&] { return entries(staging) == 0; }));
    EXPECT_TRUE(eventually([&] { return presence("/Storage/drop.jpg") == "downloaded"; }));
}

TEST_F(RealWritesTest, WithoutTheGroupContainerTheFileGoesDirectly) {
    auto direct = made([](std::string_view) { return std::optional<fs::path>{}; });
    const auto dropped = drop(*direct, "direct.jpg", local("direct.jpg", "direct bytes"));
    ASSERT_TRUE(dropped) << dropped.error().description;
    EXPECT_FALSE((*dropped)->is_uploading());
    EXPECT_EQ(stored_base64("/Storage/direct.jpg"), "ZGlyZWN0IGJ5dGVz");
    EXPECT_EQ(entries(staging), 0u);
    direct->invalidate();
}

TEST_F(RealWritesTest, FoldersRenamesMovesAndDeletionsReachStorage) {
    const auto shoot = system->create(kRoot, "Shoot", true, std::nullopt);
    ASSERT_TRUE(shoot) << shoot.error().description;
    EXPECT_TRUE(shoot->folder);
    EXPECT_EQ(service.item_kind(credential, "/Storage/Shoot"), "dir");

    const auto renamed = system->modify("/Storage/hello.txt", kRoot, "renamed.txt", std::nullopt);
    ASSERT_TRUE(renamed) << renamed.error().description;
    EXPECT_EQ(renamed->identifier, "/Storage/renamed.txt");
    EXPECT_EQ(stored_base64("/Storage/renamed.txt"), "aGVsbG8=");
    EXPECT_FALSE(service.item_kind(credential, "/Storage/hello.txt"));

    // Into another folder with new contents: moved first, then the contents follow.
    const auto moved = system->modify("/Storage/renamed.txt", "/Storage/Jobs", "renamed.txt",
                                      local("new.txt", "new contents"));
    ASSERT_TRUE(moved) << moved.error().description;
    EXPECT_EQ(moved->identifier, "/Storage/Jobs/renamed.txt");
    EXPECT_TRUE(eventually([&] { return stored_base64("/Storage/Jobs/renamed.txt") == "bmV3IGNvbnRlbnRz"; }));

    // Only a date changed: nothing moves, nothing uploads.
    const auto touched = system->modify("/Storage/Jobs/renamed.txt", "/Storage/Jobs", "renamed.txt", std::nullopt);
    ASSERT_TRUE(touched) << touched.error().description;
    EXPECT_EQ(touched->identifier, "/Storage/Jobs/renamed.txt");

    const auto full = system->remove("/Storage/Jobs", false);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, 4101);
    EXPECT_EQ(full.error().description, "That folder still has files in it. Move or delete them first.");
    EXPECT_TRUE(system->remove("/Storage/Jobs", true));
    EXPECT_FALSE(service.item_kind(credential, "/Storage/Jobs"));
    EXPECT_TRUE(system->remove("/Storage/Shoot", false));
    EXPECT_FALSE(service.item_kind(credential, "/Storage/Shoot"));
}

TEST_F(RealWritesTest, NamesTheBridgeWouldRewriteAreRefusedBeforeAnyRequest) {
    const std::string refused = "Ferry Lane can\u2019t store a name that ends in a space or contains a backslash.";
    for (const std::string name : {"a.jpg ", "x\\y.jpg", "tab.jpg\t", "nbsp.jpg\u00a0"}) {
        const auto made_file = system->create(kRoot, name, false, local("plain.jpg", "bytes"));
        ASSERT_FALSE(made_file) << name;
        EXPECT_EQ(made_file.error().description, refused) << name;
        const auto renamed = system->modify("/Storage/hello.txt", kRoot, name, std::nullopt);
        ASSERT_FALSE(renamed) << name;
        EXPECT_EQ(renamed.error().description, refused) << name;
    }
    EXPECT_FALSE(stored_base64("/Storage/a.jpg"));
    EXPECT_FALSE(stored_base64("/Storage/x/y.jpg"));
    EXPECT_EQ(stored_base64("/Storage/hello.txt"), "aGVsbG8=");
    EXPECT_EQ(entries(staging), 0u);
}

TEST_F(RealWritesTest, AStoppedBridgeKeepsTheStagedFileForTheAppsNextStart) {
    ASSERT_TRUE(system->list(kRoot));  // a fresh connection, as the Finder just used it
    stop_drive();
    const auto dropped = drop(*provider, "late.jpg", local("late.jpg", "late bytes"));
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().code, -1004);
    // The app may own it: only its clean-up removes it, which lists a file without a sidecar at
    // one start and deletes it at the next.
    ASSERT_EQ(entries(staging), 1u);
    const fs::path staged = fs::directory_iterator(staging)->path();
    start_drive();
    EXPECT_TRUE(fs::exists(staged));
    stop_drive();
    start_drive();
    EXPECT_FALSE(fs::exists(staged));
}

// fileprovider-host with the module as built, in the app's home: a new file goes through the
// staging folder and lands byte for byte; a folder, a move and a deletion reach the storage
// server; a full account refuses the drop with -1003 and keeps no staged copy.
TEST_F(RealWritesTest, TheHostsWritesLandInStorageByWayOfTheStagingFolder) {
    testing::ChildLines host{FL_PROVIDER_HOST, {FL_PROVIDER_MODULE}};
    ASSERT_EQ(host.reply({{"command", "list"}})["ok"], true);
    const std::string bytes(300'000, '\x5a');
    const auto made = host.reply({{"command", "create"}, {"name", "host.jpg"}, {"contents", local("host.jpg", bytes).string()}});
    ASSERT_EQ(made["ok"], true) << made;
    EXPECT_TRUE(eventually([&] { return stored_bytes("/Storage/host.jpg") == bytes; }));
    EXPECT_TRUE(eventually([&] { return entries(staging) == 0; }));

    ASSERT_EQ(host.reply({{"command", "create"}, {"name", "Made"}, {"folder", true}})["ok"], true);
    EXPECT_EQ(service.item_kind(credential, "/Storage/Made"), "dir");
    const auto moved = host.reply({{"command", "move"}, {"item", "/Storage/host.jpg"}, {"parent", "/Storage/Made"}, {"name", "moved.jpg"}});
    ASSERT_EQ(moved["ok"], true) << moved;
    EXPECT_EQ(stored_bytes("/Storage/Made/moved.jpg"), bytes);
    EXPECT_FALSE(service.item_kind(credential, "/Storage/host.jpg"));
    ASSERT_EQ(host.reply({{"command", "delete"}, {"item", "/Storage/Made"}, {"recursive", true}})["ok"], true);
    EXPECT_FALSE(service.item_kind(credential, "/Storage/Made"));

    service.add_rule({{"credential", credential}, {"role", "service"}, {"path", "/api/quota/demo"}, {"status", 200},
                      {"json", {{"used_quota_size", 1000}, {"total_quota_size", 1000}}}, {"times", 1000}});
    const auto full = host.reply({{"command", "create"}, {"name", "full.jpg"}, {"contents", local("full.jpg", "more").string()}});
    EXPECT_EQ(full["code"], -1003) << full;
    EXPECT_EQ(entries(staging), 0u);
    EXPECT_FALSE(service.item_kind(credential, "/Storage/full.jpg"));
}

}  // namespace
}  // namespace fl::finder_extension
