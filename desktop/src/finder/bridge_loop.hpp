#pragma once
// The background loop of a running Finder drive: a refresh pass, then a 1 s pause, until the
// drive stops. A pass expires watches, re-lists the folders kept offline and merges them,
// keeps their files local and relays new ones, refreshes the folders Finder is looking at,
// and asks Finder to re-read its working set when something waits. What it learns reaches
// Finder only through the state.
#include "bridge/asio.hpp"
#include "finder/bridge_state.hpp"
#include "platform/stop_signal.hpp"

#include <chrono>
#include <memory>

namespace fl::finder {

inline constexpr std::chrono::seconds bridge_loop_pause{1};
inline constexpr std::uint64_t interest_seconds = 9;

// One pass. Skipped when another runs (`refresh_running`); abandoned at its next listing once
// stop has come, keeping what it already changed.
asio::awaitable<void> run_bridge_pass(std::shared_ptr<FinderBridgeState> state, platform::StopReceiver stop);

// Passes until stop. Each pass runs as its own task, so a stop ends the loop at once, without
// waiting for a listing in flight. Spawn it on an executor that outlives the drive (the
// blocking pool).
asio::awaitable<void> run_bridge_loop(std::shared_ptr<FinderBridgeState> state, platform::StopReceiver stop);

}  // namespace fl::finder
