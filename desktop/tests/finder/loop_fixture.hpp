/*
 * Drives the background loop one pass at a time and collects what it leaves behind. Setup seeds
 * the folder at the service and pins it in the local state, so a pass has a kept folder to list.
 * Tests then read the pending downloads, emitted events and change log, or poll for work that
 * finishes on its own.
 */
#pragma once
// Passes of the background loop and watch relays against the test service, on a fake clock:
// a storage-server account with a kept folder, listed by the real storage server.
#include "finder/bridge_loop.hpp"
#include "listing_fixture.hpp"
#include "platform/stop_signal.hpp"

#include <chrono>
#include <thread>

namespace fl::finder::testing {

class LoopTest : public ListingTest {
protected:
    static constexpr std::string_view kept = "/Storage/K";

    void SetUp() override {
        rebuild({}, session());
        service.seed_folder(credential, kept);
        state->pins.set({{std::string{kept}, "keep"}});
    }

    void pass() { fl::testing::run_awaitable(counted(run_bridge_pass(state, stop.receiver()))); }

    std::vector<std::string> pending() const {
        const PendingList list = state->pending.copy();
        return {list.begin(), list.end()};
    }
    std::vector<nlohmann::json> payloads(std::string_view name) const {
        std::vector<nlohmann::json> found;
        for (const auto& event : events.events())
            if (event.name == name) found.push_back(event.payload);
        return found;
    }
    std::vector<std::string> changes() const {
        std::vector<std::string> found;
        for (const auto& record : state->change_log.copy().entries) found.push_back(record.path);
        return found;
    }
    bool has_change(std::string_view path) const {
        const auto found = changes();
        return std::ranges::find(found, path) != found.end();
    }
    template <class Done>
    static bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the time limit, so one that already holds succeeds even
        // with a limit of zero. The wait uses real time, not the fake clock.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    platform::StopSender stop;

private:
    // Wraps a task without a result in one that returns an int for run_awaitable; an exception
    // from the task still passes through.
    static asio::awaitable<int> counted(asio::awaitable<void> task) {
        co_await std::move(task);
        co_return 0;
    }
};

}  // namespace fl::finder::testing
