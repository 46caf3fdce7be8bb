#pragma once
// A provider over a scripted loopback bridge and the scripted manager backend, on a manual
// executor and a fake clock: what it asks the system for shows in the manager's calls.
#include "canned_bridge.hpp"
#include "fileprovider/scripted_manager.hpp"
#include "provider.hpp"
#include "record_fixture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

namespace fl::finder_extension::testing {

class ScriptedProvider : public ::testing::Test {
protected:
    fl::testing::TempFolder folder{"fl-provider-"};
    std::filesystem::path file = folder.path() / "connection.json";
    CannedBridge server;
    platform::FakeClock clock;
    ManualTasks tasks{clock};
    std::shared_ptr<fp::ScriptedManagerBackend> manager = std::make_shared<fp::ScriptedManagerBackend>();
    fp::Domain domain{"com.ferrylane.desktop.storage", "Ferry Lane"};

    void SetUp() override { fp::set_manager_backend(manager); }
    void TearDown() override { fp::set_manager_backend(nullptr); }

    void announce() { write_connection(file, server.port()); }
    std::shared_ptr<Provider> make(GroupContainerLookup container = {}) {
        return Provider::create(domain, {&tasks, FinderBridgeSetup{&clock, {file}, [](const std::string&) {}},
                                         std::move(container)});
    }
    // A provider whose poll loop is already over, for calls made by hand one at a time.
    std::shared_ptr<Provider> without_poll_loop(GroupContainerLookup container = {}) {
        announce();
        auto made = make(std::move(container));
        made->invalidate();
        tasks.run_pending();
        return made;
    }
    // The containers the provider signalled, in order.
    std::vector<std::string> signalled() const {
        std::vector<std::string> out;
        for (const auto& call : manager->calls_of(fp::ManagerOperation::SignalEnumerator)) out.push_back(call.item);
        return out;
    }
    std::size_t requested() const { return manager->calls_of(fp::ManagerOperation::RequestDownload).size(); }
};

}  // namespace fl::finder_extension::testing
