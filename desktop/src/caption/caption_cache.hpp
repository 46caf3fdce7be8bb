#pragma once
// The caption image cache on disk: "caption-cache" with "thumbs", "previews" and "local-scan"
// under the app data folder. The web interface writes the files; the back end finds the folder,
// measures it, empties it and prunes it to a size limit. Walks read each entry's own status and
// never follow a symbolic link, also where a sub-folder itself is a link: a link is measured as
// nothing, pruned never, and cleared by removing the link alone.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace fl::caption {

namespace fs = std::filesystem;

template <typename T>
using Answer = std::expected<T, std::string>;

struct StorageUsage {
    std::uint64_t app_bytes = 0;
    std::uint64_t cache_bytes = 0;
    std::uint64_t thumbs_bytes = 0;
    std::uint64_t previews_bytes = 0;
    std::uint64_t other_cache_bytes = 0;
    std::uint32_t cache_files = 0;  // held at its maximum when there are more
    bool operator==(const StorageUsage&) const = default;
};

// appBytes, cacheBytes, thumbsBytes, previewsBytes, otherCacheBytes, cacheFiles, in that order.
nlohmann::ordered_json to_json(const StorageUsage& usage);

struct FolderSize {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

struct CacheFileEntry {
    fs::path path;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;  // since the epoch; the epoch when unreadable
    std::int64_t modified_nanoseconds = 0;
};

// How files and folders are removed; tests put failures in (chmod cannot make a root run fail).
struct Remover {
    std::function<std::error_code(const fs::path&)> remove_file;
    std::function<std::error_code(const fs::path&)> remove_tree;
};
const Remover& system_remover();

inline constexpr const char* kCacheFolder = "caption-cache";
inline constexpr const char* kThumbs = "thumbs";
inline constexpr const char* kPreviews = "previews";
inline constexpr const char* kLocalScan = "local-scan";

// HOME + "Library/Application Support/Ferry Lane Desktop"; "HOME is not set" when HOME is
// missing, empty or not valid UTF-8.
Answer<fs::path> app_data_dir();

// True when path is a folder itself, not a link to one.
bool is_real_folder(const fs::path& path);

// True when path lies inside root, compared by whole path components after lexical
// normalisation (root itself does not count).
bool path_inside(const fs::path& path, const fs::path& root);

// The regular files under folder, recursively; links, devices and unreadable parts are skipped.
FolderSize measure_folder(const fs::path& folder);
void list_cache_files(const fs::path& folder, std::vector<CacheFileEntry>& out);

// The app data folder, its cache folder and the cache's two kinds, measured in one walk, as
// measure_folder measures each (a cache folder that is a link is not entered here).
struct CacheSizes {
    FolderSize app, cache, thumbs, previews;
};
CacheSizes measure_app_data(const fs::path& app);

Answer<StorageUsage> storage_usage();

// Empties folder (a sub-folder of the cache root); the folder itself stays.
Answer<void> clear_cache_folder(const fs::path& folder, const fs::path& cache_root, const Remover& remover = system_remover());

// The four commands' work.
Answer<std::string> caption_cache_root();
Answer<StorageUsage> clear_caption_cache(const Remover& remover = system_remover());
Answer<StorageUsage> prune_caption_cache(std::uint64_t max_bytes, const Remover& remover = system_remover());

}  // namespace fl::caption
