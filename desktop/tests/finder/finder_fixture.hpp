#pragma once
// A fresh FinderBridgeState over a temporary support folder, a fake clock and recorded events.
#include "finder/bridge_state.hpp"
#include "platform/clock.hpp"
#include "platform/state_file.hpp"
#include "support/recording_events.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fl::finder::testing {

using fl::testing::TempFolder;

// Over any GoogleTest fixture base (the service-session fixture, for listing tests).
template <class Base>
class BasicFinderStateTest : public Base {
protected:
    void SetUp() override { rebuild({}); }

    // A new state over the same folder, as a restart of the drive would build it.
    void rebuild(LoadedState loaded, std::optional<storage::StorageSession> session = std::nullopt,
                 std::shared_ptr<FinderWindowTasks> windows = nullptr) {
        state = make_finder_bridge_state(
            FinderApp{events, temp.path(), [this] { ++working_set_signals; }, std::move(windows)}, clock,
            FinderBridgeState::Options{std::string(64, 'a'), support(), std::move(session), std::move(loaded),
                                       storage::TransferPacer::create(clock)});
    }

    std::filesystem::path support() const { return temp.path() / "file-provider"; }
    std::string file(std::string_view name) const { return platform::read_state_file(support() / name); }
    bool exists(std::string_view name) const { return std::filesystem::exists(support() / name); }

    TempFolder temp{"fl-finder-"};
    fl::testing::RecordingEvents events;
    platform::FakeClock clock;
    int working_set_signals = 0;
    std::shared_ptr<FinderBridgeState> state;
};

class FinderStateTest : public BasicFinderStateTest<::testing::Test> {};

}  // namespace fl::finder::testing
