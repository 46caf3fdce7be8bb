#pragma once
// Where the viewer's folder tree starts, which storage files the Finder drive already holds on
// this machine, and the viewer's download cache.
#include "files/file_commands.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <vector>

namespace fl::files {

inline constexpr std::size_t kMaxStoragePaths = 2000;

struct LocalPlace {
    std::string name;
    std::string path;
    std::string kind;  // "home" or "volume"
    bool has_subfolders = false;
};

struct PlaceRoots {
    std::optional<std::filesystem::path> home;  // HOME, when set
    std::filesystem::path volumes;
};
PlaceRoots system_place_roots();

Answer<std::vector<LocalPlace>> list_local_places(const PlaceRoots& roots = system_place_roots());

// Storage path as given to the local copy that is on disk; paths without one are left out.
std::map<std::string, std::string> materialized_storage_files(const std::vector<std::string>& paths,
                                                              const std::optional<std::filesystem::path>& home);

Answer<std::string> viewer_cache_dir();

nlohmann::ordered_json to_json(const LocalPlace& place);

}  // namespace fl::files
