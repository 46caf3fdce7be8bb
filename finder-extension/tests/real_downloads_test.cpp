// Downloads through the real app: fileprovider-host fetching a file the test service stores by way
// of the bridge's GET /v1/download, and a folder kept offline from the page whose files the
// drive's background loop puts on the pending list, the provider's pull loop asks for and the
// host materialises, until nothing is pending.
#include "test_waits.hpp"
#include "real_bridge_fixture.hpp"
#include "platform/state_file.hpp"
#include "support/scoped_env.hpp"
#include "upper_case_uuid.hpp"

#include <fmt/format.h>

#include <openssl/evp.h>

namespace fl::finder_extension {
namespace {

using testing::entries;
using testing::eventually;

std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

class RealDownloadsTest : public RealBridgeTest {
protected:
    // The host's temporary folders (the extension's downloads among them) are the test's own.
    fl::testing::TempFolder tmpdir{"fl-ext-tmp-"};
    fl::testing::ScopedEnv tmpdir_env{"TMPDIR", tmpdir.path().string()};

    fs::path extension_temp() const { return tmpdir.path() / (std::string{kTempFolder} + "-" + std::to_string(::getuid())); }
    std::string stored_sha256(const std::string& path) const {
        const auto stored = stored_bytes(path);
        return stored ? sha256(*stored) : "";
    }
    std::string presence(const std::string& path) {
        const auto found = bridge->item(path);
        return found ? found->presence : "";
    }
};

TEST_F(RealDownloadsTest, TheHostFetchesAFileThroughTheAppWholeAndTheBridgeShowsItDownloaded) {
    std::string contents;
    for (int i = 0; i < 20'000; ++i) contents += fmt::format("line {} of the seeded photo\n", i);
    service.seed_file(credential, "/Storage/Jobs/seeded.jpg", contents);
    testing::ChildLines host{FL_PROVIDER_HOST, {FL_PROVIDER_MODULE}};
    const auto listed = host.reply({{"command", "list"}, {"item", "/Storage/Jobs"}});
    ASSERT_EQ(listed["ok"], true) << listed;
    EXPECT_NE(listed.dump().find("/Storage/Jobs/seeded.jpg"), std::string::npos) << listed;

    const auto fetched = host.reply({{"command", "fetch"}, {"item", "/Storage/Jobs/seeded.jpg"}});
    ASSERT_EQ(fetched["ok"], true) << fetched;
    const fs::path file = fetched["file"].get<std::string>();
    EXPECT_EQ(sha256(platform::read_state_file(file)), stored_sha256("/Storage/Jobs/seeded.jpg"));
    EXPECT_EQ(sha256(platform::read_state_file(file)), sha256(contents));
    EXPECT_EQ(presence("/Storage/Jobs/seeded.jpg"), "downloaded");
    EXPECT_EQ(entries(extension_temp()), 0u);

    const auto missing = host.reply({{"command", "fetch"}, {"item", "/Storage/Jobs/not-there.jpg"}});
    EXPECT_EQ(missing["code"], -1005) << missing;
    EXPECT_EQ(entries(extension_temp()), 0u);
}

// The storage server cuts the body short: the partial file is not handed to the Finder nor left
// in the extension's folder, and the bridge hears "online" again.
TEST_F(RealDownloadsTest, ADownloadCutShortFailsLeavesNoPartialFileAndGoesBackOnline) {
    service.seed_file(credential, "/Storage/Jobs/cut.jpg", std::string(400'000, 'c'));
    service.add_rule({{"credential", credential}, {"role", "storage"}, {"path", "/api/v2/user/files"}, {"method", "GET"},
                      {"query", {{"path", "/Storage/Jobs/cut.jpg"}}}, {"faults", {{"resetAfterBytes", 100'000}}},
                      {"times", 1000}});
    testing::ChildLines host{FL_PROVIDER_HOST, {FL_PROVIDER_MODULE}};
    ASSERT_EQ(host.reply({{"command", "list"}, {"item", "/Storage/Jobs"}})["ok"], true);
    const auto fetched = host.reply({{"command", "fetch"}, {"item", "/Storage/Jobs/cut.jpg"}});
    EXPECT_EQ(fetched["ok"], false) << fetched;
    EXPECT_EQ(presence("/Storage/Jobs/cut.jpg"), "online");
    EXPECT_EQ(entries(extension_temp()), 0u);
}

// The loop queues what arrives in a kept folder after its first listing (files already on the Mac
// stay, the rest of the folder stays online): each arrival reaches the host's replica whole.
TEST_F(RealDownloadsTest, FilesArrivingInAFolderKeptOfflineMaterialiseInTheHostsReplicaAndNothingStaysPending) {
    const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg"};
    service.seed_folder(credential, "/Storage/Kept");
    testing::ChildLines host{FL_PROVIDER_HOST, {FL_PROVIDER_MODULE}};
    ASSERT_EQ(host.reply({{"command", "list"}})["ok"], true);
    ASSERT_EQ(host.reply({{"command", "list"}, {"item", "/Storage/Kept"}})["ok"], true);

    const auto kept = drive->ask({{"call", "set_finder_watch_duration"},
                                  {"args", {{"path", "/Storage/Kept"}, {"seconds", 3600}, {"nested", true}}}});
    ASSERT_EQ(kept.value("event", ""), "called") << kept;
    ASSERT_TRUE(eventually([&] {
        drive->send_line("listed /Storage/Kept");
        return drive->line().value("cached", false);
    }));
    for (const auto& name : names) service.seed_file(credential, "/Storage/Kept/" + name, "kept " + name);

    json files;
    const auto all_there = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        files = host.reply({{"command", "materialised"}})["files"];
        return files.is_object() && files.size() == names.size();
    };
    ASSERT_TRUE(eventually(all_there, std::chrono::seconds{30})) << files;
    for (const auto& name : names) {
        const std::string path = "/Storage/Kept/" + name;
        ASSERT_TRUE(files.contains(path)) << files;
        EXPECT_EQ(platform::read_state_file(files[path].get<std::string>()), "kept " + name);
        EXPECT_EQ(presence(path), "downloaded");
    }
    EXPECT_TRUE(eventually([&] {
        const auto pending = bridge->pending();
        return pending && pending->paths.empty();
    }));
    EXPECT_EQ(entries(extension_temp()), 0u);
}

}  // namespace
}  // namespace fl::finder_extension
