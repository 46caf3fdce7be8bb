// restore_staged_uploads: what the staging folder holds when the drive starts.
#include "bridge/storage_path.hpp"
#include "finder/change_log.hpp"
#include "finder/upload_queue.hpp"
#include "finder/upload_staging.hpp"
#include "platform/state_file.hpp"
#include "platform/utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <vector>

namespace fl::finder {

namespace fs = std::filesystem;

namespace {

// The text after the last "." that is not the first character; none without one.
std::optional<std::string_view> extension_of(std::string_view name) {
    // "a.json" gives "json", "a." gives an empty extension and ".json" gives none.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Entry names, sorted, or none when the folder cannot be listed.
std::optional<std::vector<std::string>> entry_names(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<std::size_t>(in.gcount()));
    // The last short read sets eof and fail, which is normal here; only bad means a real read
    // error.
    if (in.bad()) return std::nullopt;
    return text;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // entry.
    return fs::exists(fs::symlink_status(path, error));
}

// A staged file without a sidecar survives one start (listed as an orphan) and goes at the next.
void sweep_orphans(const fs::path& folder, const std::vector<std::string>& names) {
    const PathSet old_orphans = parse_orphans(platform::read_state_file(folder / orphans_file));
    // Takes only names that were not in the old list: "abc" is listed at one start and removed at
    // the next if it still has no sidecar. If that removal fails, the name is listed afresh at the
    // start after.
    nlohmann::json fresh = nlohmann::json::array();
    for (const auto& name : names) {
        // Names with an extension, such as sidecars and the orphan list, are not staged files
        // here; names that are not UTF-8 are left out because dump() would throw on them.
        if (!platform::is_valid_utf8(name) || extension_of(name)) continue;
        if (entry_exists(folder / (name + ".json"))) continue;
        std::error_code ignored;
        if (old_orphans.contains(name))
            fs::remove(folder / name, ignored);
        else
            fresh.push_back(name);
    }
    (void)platform::write_state_file(folder / orphans_file, fresh.dump());
}

void restore_sidecar(FinderBridgeState& state, const fs::path& folder, const std::string& name) {
    const fs::path sidecar = folder / name;
    const auto text = read_whole(sidecar);
    if (!text) return;
    const SidecarText parsed = parse_upload_sidecar(*text);
    std::error_code ignored;
    if (parsed.invalid_json) {
        fs::remove(sidecar, ignored);
        return;
    }
    // JSON of another shape is left in place: the orphan list is an array with the same extension
    // and comes through here too.
    if (!parsed.object || !parsed.path) return;
    auto destination = bridge::normalize_storage_path(*parsed.path);
    if (!destination) return;
    const std::string id = name.substr(0, name.size() - std::string_view{".json"}.size());
    // A job of the previous drive state may still be uploading this file.
    if (upload_job_running(id)) return;
    const fs::path staged = folder / id;
    // Without its staged file a sidecar has nothing left to upload, so it is removed.
    if (!entry_exists(staged)) {
        fs::remove(sidecar, ignored);
        return;
    }
    // The sidecar's size wins, even when it is 0; the file is measured only if the sidecar gives
    // none.
    const std::uint64_t size = parsed.size ? *parsed.size : file_size_or_zero(staged);
    // Presence and activity are recorded before the job is queued, so the job cannot start ahead
    // of them.
    mark_uploading(state, *destination, size);
    begin_path_activity(state, *destination);
    enqueue_upload(state, UploadJob{id, *destination, staged, size, false});
}

}  // namespace

void restore_staged_uploads(FinderBridgeState& state) {
    const auto folder = staging_folder();
    if (!folder) return;
    if (const auto names = entry_names(*folder)) sweep_orphans(*folder, *names);
    // Listed again because the sweep may have removed staged files and written the orphan list.
    const auto names = entry_names(*folder);
    if (!names) return;
    for (const auto& name : *names)
        if (extension_of(name) == "json") restore_sidecar(state, *folder, name);
}

}  // namespace fl::finder
