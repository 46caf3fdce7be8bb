#pragma once
// The Finder drive commands besides start and stop: whether this Mac can host the drive, its
// status, the kept folders with their watches and pending downloads, a folder's watch length
// and relay, the end of a watch, and the Watch Folder Setup window. All but
// macos_finder_drive_support hold bridge_slot for their whole run.
#include "app/app_context.hpp"
#include "finder/bridge_state.hpp"
#include "shell/invocation.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace fl::app {

// {supported, version}: only a readable major version below 13 is unsupported.
nlohmann::ordered_json finder_drive_support(const std::optional<std::string>& product_version);

// {watches, downloads, downloadCount} of a running drive's state.
nlohmann::ordered_json finder_watch_list(finder::FinderBridgeState& state);

struct WatchDurationRequest {
    std::string path;
    std::uint64_t seconds = 0;
    bool nested = true;
    std::optional<std::string> relay;
    std::optional<std::string> relay_folder;
};

// The checks that come before the slot, in order: the length, the relay, its folder, the path.
// The request with the relay and folder trimmed ("" and "" for no relay) and the path normalised.
std::expected<WatchDurationRequest, std::string> checked_watch_duration(WatchDurationRequest request);

void macos_finder_drive_support(AppContext& app, shell::Invocation& call);
void file_provider_status(AppContext& app, shell::Invocation& call);
void list_finder_watches(AppContext& app, shell::Invocation& call);
void stop_finder_watch(AppContext& app, shell::Invocation& call);
void set_finder_watch_duration(AppContext& app, shell::Invocation& call);
void open_finder_watch_settings(AppContext& app, shell::Invocation& call);

}  // namespace fl::app
