#pragma once
// The extension against the real bridge: the Finder drive started and stopped through the
// desktop application's drive commands in a child process (finder_drive_peer), signed in to the
// test service, in a home of the test's own.
#include "fileprovider/local_registry.hpp"
#include "fileprovider/scripted_manager.hpp"
#include "fileprovider/system.hpp"
#include "host_child.hpp"
#include "finder_item.hpp"
#include "provider.hpp"
#include "recording_observers.hpp"
#include "support/base64_text.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_folder.hpp"
#include "support/test_service.hpp"

#include <fstream>
#include <sstream>

namespace fl::finder_extension {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RecordingChanges;
using testing::RecordingEnumeration;
const std::string kRoot{fp::root_container_item_identifier};

class RealBridgeTest : public ::testing::Test {
protected:
    fl::testing::ScopedHome home;
    const fl::testing::TestService& service = fl::testing::TestService::get();
    const std::string credential = fl::testing::unique_name("ext");
    platform::FakeClock extension_clock;
    ManualTasks tasks{extension_clock};
    std::vector<std::string> log;
    std::shared_ptr<FinderBridge> bridge;
    std::unique_ptr<testing::ChildLines> drive;

    void SetUp() override {
        drive = std::make_unique<testing::ChildLines>(FL_DRIVE_PEER, std::vector<std::string>{credential});
        service.seed_folder(credential, "/Storage");
        service.seed_file(credential, "/Storage/hello.txt", "hello");
        service.seed_folder(credential, "/Storage/Jobs");
        start_drive();
        bridge = std::make_shared<FinderBridge>(
            FinderBridgeSetup{&extension_clock, {}, [this](const std::string& line) { log.push_back(line); }});
    }
    void TearDown() override { drive.reset(); }  // the end of its input stops the drive
    void start_drive() {
        drive->send_line("start");
        const auto started = drive->line();
        ASSERT_EQ(started.value("event", ""), "started") << started;
    }
    void stop_drive() {
        drive->send_line("stop");
        const auto stopped = drive->line();
        ASSERT_EQ(stopped.value("event", ""), "stopped") << stopped;
    }
    json connection() const {
        std::ifstream in(home.path() / "Library/Application Support/com.ferrylane.desktop/file-provider/connection.json");
        return json::parse(in, nullptr, false);
    }
    // Uploads take the storage server's way, where the admin port can read them back.
    void uploads_to_storage() const {
        service.add_rule({{"credential", credential}, {"role", "service"}, {"path", "/api/storage/upload-session"},
                          {"status", 200}, {"json", {{"mode", "sftpgo"}}}, {"times", 1000}});
    }
    // The stored bytes of a file, as the service's admin port gives them (Base64); none when absent.
    std::optional<std::string> stored_base64(const std::string& path) const {
        const auto found = service.admin("GET", "/files?credential=" + fl::testing::TestService::query_value(credential) +
                                                    "&path=" + fl::testing::TestService::query_value(path));
        if (found.value("kind", "") != "file") return std::nullopt;
        return found["base64"].get<std::string>();
    }
    std::optional<std::string> stored_bytes(const std::string& path) const {
        const auto stored = stored_base64(path);
        if (!stored) return std::nullopt;
        return fl::testing::from_base64(*stored);
    }
    static std::string described(const FinderBridgeError& error) {
        const auto mapped = finderCocoaError(error);
        return mapped.domain + " " + std::to_string(mapped.code) + " " + mapped.description;
    }
};

// The provider itself over the real bridge, on a pool, with the kit's System in front of it as
// the Finder would use it.
class RealProviderTest : public RealBridgeTest {
protected:
    AsioTasks pool{4, extension_clock};
    std::shared_ptr<Provider> provider;
    std::unique_ptr<fp::System> system;

    void SetUp() override {
        RealBridgeTest::SetUp();
        provider = made();
        system = std::make_unique<fp::System>(provider, std::chrono::seconds{30});
    }
    void TearDown() override {
        system.reset();
        provider->invalidate();
        RealBridgeTest::TearDown();
    }
    std::shared_ptr<Provider> made(GroupContainerLookup container = {}) {
        return Provider::create({"d", "D"}, {&pool, FinderBridgeSetup{&extension_clock, {}, [](const std::string&) {}},
                                             std::move(container)});
    }
};

}  // namespace fl::finder_extension
