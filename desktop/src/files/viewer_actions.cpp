/*
 * Carries out one viewer action on a list of local photos, after checking the whole list. Opening
 * and trashing pass the original paths to the ViewerDesktop, while AirDrop renders a JPEG of each
 * photo, stages it and passes on the staged paths. The first failure along the way becomes the
 * answer.
 */
#include "files/viewer_actions.hpp"

#include "files/file_basics.hpp"
#include "files/photo_kinds.hpp"
#include "files/photo_temp.hpp"
#include "files/text_forms.hpp"
#include "storage/transfer_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace fl::files {

namespace {

// The full list is checked before any action begins, so one vanished photo among many stops the
// batch while all of them are still untouched.
Answer<void> check_photos(const std::vector<std::string>& paths) {
    if (paths.empty()) return failure("Choose a photo first.");
    if (paths.size() > kMaxViewerPhotos) return failure("Choose 200 photos or fewer.");
    for (const auto& path : paths) {
        if (auto checked = storage::check_local_path(path); !checked) return failure(checked.error());
        if (!is_file(path)) return failure(fmt::format("{} is no longer on this Mac.", path));
    }
    return {};
}

// The word "photoshop" asks for a search of the application roots; any other value is taken as a
// path, which must pass the local path check and then the desktop's own is_editor test.
Answer<std::filesystem::path> choose_editor(const ViewerTools& tools, const std::optional<std::string>& editor) {
    if (editor && *editor == "photoshop") {
        if (auto app = find_photoshop_app(tools.application_roots)) return *app;
        return failure("Photoshop was not found in Applications. Choose it in Settings.");
    }
    auto checked = storage::check_local_path(editor.value_or(""));
    if (!checked) return failure(checked.error());
    if (!tools.desktop.is_editor(*checked)) return failure("Choose a photo editor in Settings.");
    return std::filesystem::path{*checked};
}

// A raw photo travels as its embedded full-size JPEG, anything else as a 2048-pixel rendering.
Answer<std::string> airdrop_copy(const ViewerTools& tools, const std::string& path) {
    auto temp = unique_temp_path("jpg");
    if (!temp) return failure(fmt::format("Could not write the preview: {}", temp.error()));
    const TempFileGuard guard{*temp};
    std::optional<std::string> bytes;
    // A raw file without a usable embedded JPEG leaves bytes empty and falls through to the
    // converter, like any other photo.
    if (is_raw_photo_path(path)) bytes = embedded_jpeg_preview(tools.preview.exiftool, path, true);
    if (!bytes) {
        auto made = tools.preview.converter.jpeg_preview(path, 2048, 90);
        if (!made) return failure(made.error().text);
        bytes = std::move(*made);
    }
    if (auto written = write_new_file(*temp, *bytes); !written)
        return failure(fmt::format("Could not write the preview: {}", written.error()));
    // The answer is the content read back from the file, held in memory, because the guard deletes
    // the file on return.
    auto read = read_whole_file(*temp);
    if (!read) return failure(fmt::format("Could not read the preview: {}", read.error()));
    return read;
}

// Sharing starts only once every copy is staged, so a photo that cannot be rendered means nothing
// is shared. The staged paths keep the order of the request.
Answer<void> airdrop(const ViewerTools& tools, const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> staged;
    for (const auto& path : paths) {
        auto copy = airdrop_copy(tools, path);
        if (!copy) return failure(copy.error());
        auto placed = tools.staging.stage(*copy);
        if (!placed) return failure(placed.error());
        staged.push_back(std::move(*placed));
    }
    return tools.desktop.share_by_airdrop(staged);
}

bool has_digit(std::string_view name) { return std::ranges::any_of(name, [](char c) { return c >= '0' && c <= '9'; }); }

}  // namespace

std::vector<std::filesystem::path> application_roots() {
    const char* home = std::getenv("HOME");
    // Without HOME both entries are the same folder. A search then meets each application twice,
    // which does not change the one it picks.
    return {"/Applications", home != nullptr ? std::filesystem::path{home} / "Applications" : "/Applications"};
}

std::optional<std::filesystem::path> find_photoshop_app(const std::vector<std::filesystem::path>& roots) {
    std::vector<std::pair<std::string, std::filesystem::path>> candidates;
    for (const auto& root : roots) {
        std::error_code error;
        // A root that is missing or cannot be read sets error, which ends this loop without
        // throwing, and the search goes on to the next root.
        for (std::filesystem::directory_iterator it{root, error}, end; !error && it != end; it.increment(error)) {
            const auto name = lossy_utf8(it->path().filename().native());
            if (name.size() > 14 && name.starts_with("Adobe Photoshop") && name.ends_with(".app") && is_folder(it->path()))
                candidates.emplace_back(name, it->path());
        }
    }
    if (candidates.empty()) return std::nullopt;
    // false sorts before true, so names with a digit come after those without, and back() prefers
    // them. Between names ending in "2024.app" and "2025.app" the latter wins; a name without
    // digits is chosen only when no other exists.
    std::ranges::sort(candidates, [](const auto& a, const auto& b) {
        return std::pair{has_digit(a.first), a.first} < std::pair{has_digit(b.first), b.first};
    });
    return candidates.back().second;
}

Answer<void> tether_viewer_action(const ViewerTools& tools, std::string_view action,
                                  const std::vector<std::string>& paths, const std::optional<std::string>& editor) {
    // This runs before the action is looked at, so an unknown action with an empty list gets the
    // message about choosing a photo.
    if (auto checked = check_photos(paths); !checked) return checked;
    if (action == "open") {
        auto app = choose_editor(tools, editor);
        if (!app) return failure(app.error());
        return tools.desktop.open_in_editor(*app, paths);
    }
    if (action == "airdrop") return airdrop(tools, paths);
    if (action == "trash") return tools.desktop.trash(paths);
    return failure("That viewer action is not available.");
}

}  // namespace fl::files
