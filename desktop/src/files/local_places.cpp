/*
 * Finds the starting folders a user can browse, maps storage paths to synced copies on disk, and
 * prepares the viewer's cache folder. Roots are passed in as values, with system_place_roots
 * supplying those of the running system. Volumes are resolved through links and compared by a
 * folded key before they are listed. Storage paths are first reduced to a checked relative part,
 * then tried under each matching sync folder.
 */
#include "files/local_places.hpp"

#include "files/file_basics.hpp"
#include "files/file_platform.hpp"
#include "files/io_text.hpp"
#include "files/local_listing.hpp"
#include "files/text_forms.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace fl::files {

namespace {

using std::filesystem::path;

// The names in a folder in system order; an unreadable folder has none.
std::vector<std::string> entry_names(const path& folder) {
    // An empty result can mean an empty folder or one that could not be opened; callers treat both
    // alike.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name{entry->d_name};
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

path real_path_or_same(const path& p) {
    // With a null buffer realpath allocates the result, which must be freed once copied.
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real) return p;
    path resolved{real};
    std::free(real);
    return resolved;
}

// Trailing slashes off and ASCII case folded, so that one volume seen twice counts once.
std::string volume_key(const path& p) {
    std::string key = p.native();
    while (key.size() > 1 && key.ends_with('/')) key.pop_back();
    // Lower-case ASCII letters lie 32 above the capitals, so "/Volumes/Data/" becomes
    // "/volumes/data"; other characters stay as they are.
    std::ranges::transform(key, key.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return key;
}

bool is_drive_root_name(std::string_view name) {
    return name.starts_with("Ferry Lane") || name.starts_with("FerryLane-") || name == "FerryLane";
}

// The relative part of a storage path, or none when it must not be looked up.
std::optional<std::string> storage_relative(std::string text) {
    // Backslashes count as separators: "\Storage\Shop\a.jpg" yields "Shop/a.jpg".
    std::ranges::replace(text, '\\', '/');
    while (text.ends_with('/')) text.pop_back();
    constexpr std::string_view prefix = "/Storage/";
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
    std::string relative = text.substr(prefix.size());
    std::size_t start = 0;
    // The end is included so that the last segment is tested as well; it sets start to size + 1,
    // which stops the loop.
    while (start <= relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        const auto segment = std::string_view{relative}.substr(start, end - start);
        // A ".." could lead out of the sync folder the result is joined to, so the path is
        // refused, not normalised.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return relative;
}

// A file with a size but no allocated blocks has no contents on disk. lstat keeps a link in the
// last position from counting as a file.
bool present_on_disk(const path& candidate) {
    struct stat info {};
    return ::lstat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_blocks > 0 &&
           !is_dataless(info);
}

}  // namespace

PlaceRoots system_place_roots() {
    PlaceRoots roots{std::nullopt, volumes_folder()};
    // Without HOME the home root stays none, and both lookups below cope with that.
    if (const char* home = std::getenv("HOME")) roots.home = path{home};
    return roots;
}

// Home comes first whatever its name; only the volumes are sorted among themselves.
Answer<std::vector<LocalPlace>> list_local_places(const PlaceRoots& roots) {
    std::vector<LocalPlace> places;
    if (roots.home && is_folder(*roots.home))
        places.push_back(LocalPlace{"Home", path_text(*roots.home), "home", has_subfolders(*roots.home)});
    std::vector<LocalPlace> volumes;
    std::vector<std::string> taken;
    for (const auto& name : entry_names(roots.volumes)) {
        if (is_hidden_name(name)) continue;
        // A link in the volumes folder is resolved first, so the duplicate test compares the
        // folders themselves.
        const auto resolved = real_path_or_same(roots.volumes / name);
        if (!is_folder(resolved)) continue;
        auto key = volume_key(resolved);
        if (std::ranges::find(taken, key) != taken.end()) continue;
        taken.push_back(std::move(key));
        // The name is the entry's own, while the path is the resolved one, so the two may differ.
        volumes.push_back(LocalPlace{lossy_utf8(name), path_text(resolved), "volume", has_subfolders(resolved)});
    }
    sort_by_lower_name(volumes);
    std::ranges::move(volumes, std::back_inserter(places));
    // Reached only when there is neither a home folder nor a usable volume.
    if (places.empty()) return failure("Could not find folders on this Mac.");
    return places;
}

// Paths that are refused or have no copy on disk are simply absent from the answer.
std::map<std::string, std::string> materialized_storage_files(const std::vector<std::string>& paths,
                                                              const std::optional<path>& home) {
    std::map<std::string, std::string> found;
    if (!home) return found;
    const auto cloud = *home / "Library" / "CloudStorage";
    std::vector<path> roots;
    for (const auto& name : entry_names(cloud))
        if (is_drive_root_name(name) && is_folder(cloud / name)) roots.push_back(cloud / name);
    if (roots.empty()) return found;
    // Paths beyond the limit are ignored without an error.
    const auto count = std::min(paths.size(), kMaxStoragePaths);
    for (std::size_t i = 0; i < count; ++i) {
        const auto relative = storage_relative(paths[i]);
        if (!relative) continue;
        for (const auto& root : roots) {
            const auto candidate = root / *relative;
            if (!present_on_disk(candidate)) continue;
            // Keyed by the caller's original text, not the cleaned form, so that the caller can
            // look up what it sent.
            found[paths[i]] = path_text(candidate);
            // The first sync folder holding the file wins, in the order the system lists them.
            break;
        }
    }
    return found;
}

// Creates the folder as part of answering, so a returned path has already been made.
Answer<std::string> viewer_cache_dir() {
    auto base = user_temp_folder();
    if (!base) return failure("Could not create viewer cache: " + base.error());
    const auto folder = *base / "ferrylane-viewer";
    if (auto made = create_folders(folder); !made) return failure(io_text("Could not create viewer cache: ", made.error()));
    return path_text(folder);
}

nlohmann::ordered_json to_json(const LocalPlace& place) {
    return {{"name", place.name}, {"path", place.path}, {"kind", place.kind}, {"hasSubfolders", place.has_subfolders}};
}

}  // namespace fl::files
