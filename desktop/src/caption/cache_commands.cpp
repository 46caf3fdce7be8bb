/*
 * Measures, empties and prunes the caption cache, each command starting from the app data folder
 * and working on paths below it. Clearing and pruning resolve the cache root first, then check
 * each path against it before deletion, and finish by measuring the disk afresh so the caller gets
 * the resulting usage. Deletion goes through the Remover passed in, whose error codes decide
 * whether clearing stops or pruning moves on.
 */
#include "caption/caption_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace fl::caption {

namespace {

// The app data folder and the cache folder count where they point (a user may have moved them);
// the three sub-folders never do.
fs::path resolved(const fs::path& folder) {
    // canonical fails for a path that does not exist; the folder then comes back unchanged and
    // later steps deal with its absence.
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    return ec ? folder : real;
}

FolderSize measure_sub_folder(const fs::path& folder) { return is_real_folder(folder) ? measure_folder(folder) : FolderSize{}; }

Answer<fs::path> create_cache_root(const fs::path& app) {
    const fs::path root = app / kCacheFolder;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(fmt::format("Could not create caption cache: {}", ec.message()));
    return root;
}

// Removing a path that is already gone is no error here, so a file that vanished after being
// listed counts as removed.
std::error_code remove_one(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return ec;
}

std::error_code remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);  // removes links inside, never what they point to
    return ec;
}

}  // namespace

const Remover& system_remover() {
    static const Remover remover{remove_one, remove_tree};
    return remover;
}

nlohmann::ordered_json to_json(const StorageUsage& usage) {
    nlohmann::ordered_json json;
    json["appBytes"] = usage.app_bytes;
    json["cacheBytes"] = usage.cache_bytes;
    json["thumbsBytes"] = usage.thumbs_bytes;
    json["previewsBytes"] = usage.previews_bytes;
    json["otherCacheBytes"] = usage.other_cache_bytes;
    json["cacheFiles"] = usage.cache_files;
    return json;
}

Answer<StorageUsage> storage_usage() {
    auto app = app_data_dir();
    if (!app) return std::unexpected(app.error());
    const fs::path data = resolved(*app);
    CacheSizes sizes = measure_app_data(data);
    // A cache folder moved elsewhere through a link counts where it points, as a whole.
    const fs::path cache = data / kCacheFolder;
    // is_directory follows links and is_real_folder does not, so both tests hold only for a link
    // to a folder. measure_app_data did not enter that link, so its cache figures are replaced
    // here, while app_bytes stays without the linked files and may be smaller than cache_bytes.
    if (!is_real_folder(cache) && fs::is_directory(cache)) {
        const fs::path root = resolved(cache);
        sizes.cache = measure_folder(root);
        sizes.thumbs = measure_sub_folder(root / kThumbs);
        sizes.previews = measure_sub_folder(root / kPreviews);
    }
    StorageUsage usage;
    usage.app_bytes = sizes.app.bytes;
    usage.cache_bytes = sizes.cache.bytes;
    usage.thumbs_bytes = sizes.thumbs.bytes;
    usage.previews_bytes = sizes.previews.bytes;
    const std::uint64_t known = usage.thumbs_bytes + usage.previews_bytes;
    // The remainder covers local-scan and loose files: 100 bytes of cache with 60 in thumbs and 30
    // in previews leaves 10. Behind a link the three sizes come from separate walks, so files
    // changing in between could push the sum past the total; the test keeps the unsigned
    // subtraction from wrapping.
    usage.other_cache_bytes = usage.cache_bytes > known ? usage.cache_bytes - known : 0;
    usage.cache_files = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes.cache.files, std::numeric_limits<std::uint32_t>::max()));
    return usage;
}

Answer<void> clear_cache_folder(const fs::path& folder, const fs::path& cache_root, const Remover& remover) {
    std::error_code ec;
    // The status is the entry's own, not that of a link's target. A folder that is missing, or
    // whose status cannot be read, ends the call with success.
    const auto status = fs::symlink_status(folder, ec);
    if (ec || !fs::exists(status)) return {};
    // path_inside compares text only, so folder must be built on the same resolved form of the
    // root as cache_root.
    if (!path_inside(folder, cache_root)) return std::unexpected(std::string{"Refusing to clear a folder outside the caption cache"});
    // A sub-folder that is a link is the link alone: entering it would empty the folder it names.
    if (fs::is_symlink(status)) {
        if (auto failed = remover.remove_file(folder)) return std::unexpected(fmt::format("Could not clear cache file: {}", failed.message()));
        return {};
    }
    if (!fs::is_directory(status)) return {};
    fs::directory_iterator entries(folder, ec);
    if (ec) return std::unexpected(fmt::format("Could not read cache folder: {}", ec.message()));
    // Paths are gathered before anything is deleted, because removing entries during iteration
    // leaves it unspecified whether the iterator still sees the others.
    std::vector<fs::path> paths;
    for (; entries != fs::directory_iterator{}; entries.increment(ec)) {
        if (ec) return std::unexpected(fmt::format("Could not read cache folder: {}", ec.message()));
        paths.push_back(entries->path());
    }
    for (const auto& path : paths) {
        if (!path_inside(path, cache_root)) continue;
        const auto own = fs::symlink_status(path, ec);
        if (ec) continue;
        // A link to a folder is not a directory by its own status, so it goes to remove_file. The
        // first failed removal ends the call, and entries deleted before it stay deleted.
        if (fs::is_directory(own)) {
            if (auto failed = remover.remove_tree(path)) return std::unexpected(fmt::format("Could not clear cache folder: {}", failed.message()));
        } else if (auto failed = remover.remove_file(path)) {
            return std::unexpected(fmt::format("Could not clear cache file: {}", failed.message()));
        }
    }
    return {};
}

Answer<std::string> caption_cache_root() {
    auto app = app_data_dir();
    if (!app) return std::unexpected(app.error());
    auto root = create_cache_root(*app);
    if (!root) return std::unexpected(root.error());
    return root->string();
}

Answer<StorageUsage> clear_caption_cache(const Remover& remover) {
    auto app = app_data_dir();
    if (!app) return std::unexpected(app.error());
    auto created = create_cache_root(*app);
    if (!created) return std::unexpected(created.error());
    // The folder is created before it is resolved, since a missing one could not be. The
    // sub-folders are then joined to this resolved root, which keeps the containment check
    // consistent.
    const fs::path root = resolved(*created);
    for (const char* sub : {kThumbs, kPreviews, kLocalScan})
        if (auto cleared = clear_cache_folder(root / sub, root, remover); !cleared) return std::unexpected(cleared.error());
    return storage_usage();
}

Answer<StorageUsage> prune_caption_cache(std::uint64_t max_bytes, const Remover& remover) {
    // Zero means no limit, not an empty cache: nothing is removed.
    if (max_bytes == 0) return storage_usage();
    auto app = app_data_dir();
    if (!app) return std::unexpected(app.error());
    // Two links may be involved: the inner call resolves the app data folder, the outer one the
    // cache folder within it. Nothing is created; a missing folder just lists no files.
    const fs::path root = resolved(resolved(*app) / kCacheFolder);
    // local-scan and loose files in the cache folder are never pruned.
    std::vector<CacheFileEntry> files;
    list_cache_files(root / kThumbs, files);
    list_cache_files(root / kPreviews, files);
    // Oldest first across both folders together, with nanoseconds deciding within the same second.
    std::stable_sort(files.begin(), files.end(), [](const CacheFileEntry& a, const CacheFileEntry& b) {
        return a.modified_seconds != b.modified_seconds ? a.modified_seconds < b.modified_seconds
                                                        : a.modified_nanoseconds < b.modified_nanoseconds;
    });
    std::uint64_t total = 0;
    for (const auto& file : files) total += file.size;
    // With sizes 40, 30 and 50 from oldest to newest and a limit of 90, the total of 120 drops to
    // 80 after the first removal and the loop stops. If that removal fails, the total stays at 120
    // and the next newer file is tried.
    for (const auto& file : files) {
        if (total <= max_bytes) break;
        if (!path_inside(file.path, root)) continue;
        if (remover.remove_file(file.path)) continue;  // a file that stays still counts
        total = total > file.size ? total - file.size : 0;
    }
    return storage_usage();
}

}  // namespace fl::caption
