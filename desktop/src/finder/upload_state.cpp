#include "finder/upload_state.hpp"

#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"

#include <string>

namespace fl::finder {

FinderItemRecord uploading_item(FinderBridgeState& state, std::string_view path, const UploadEntry& entry) {
    FinderItemRecord record;
    record.path = std::string{path};
    record.name = std::string{bridge::storage_path_name(path)};
    record.directory = false;
    record.size = static_cast<std::int64_t>(entry.size);
    record.mtime = std::to_string(unix_now(state.clock));
    record.version = entry.version;
    record.policy = state.pins.with([&](const Pins& pins) { return policy_for_path(path, pins); });
    record.presence = entry.state;
    if (!entry.error.empty()) record.upload_error = entry.error;
    return record;
}

}  // namespace fl::finder
