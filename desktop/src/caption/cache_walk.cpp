#include "caption/caption_cache.hpp"

#include "platform/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace fl::caption {

namespace {

// Calls visit(tag, folder, name, status) for every regular file under the open folder fd (which
// it closes), entering sub-folders by descriptor without following links, so a link swapped in
// mid-walk cannot lead the walk elsewhere either. A sub-folder's tag is descend(tag, name).
template <typename Tag, typename Visit, typename Descend>
void walk_open_folder(int fd, const fs::path& folder, Tag tag, Visit& visit, Descend& descend) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The entry's own type, where the file system gives it, saves a status call for links
        // and devices; the status itself is read without following a link.
        if (entry->d_type != DT_REG && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            visit(tag, folder, name, info);
        } else if (S_ISDIR(info.st_mode)) {
            const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) walk_open_folder(child, folder / name, descend(tag, name), visit, descend);
        }
    }
    ::closedir(dir);
}

// The walk's own root is not followed either when it is a link.
template <typename Tag, typename Visit, typename Descend>
void walk_regular_files(const fs::path& folder, Tag tag, Visit visit, Descend descend) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) walk_open_folder(fd, folder, tag, visit, descend);
}

template <typename Visit>
void walk_regular_files(const fs::path& folder, Visit visit) {
    auto same = [](int tag, std::string_view) { return tag; };
    walk_regular_files(folder, 0, visit, same);
}

}  // namespace

Answer<fs::path> app_data_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || !platform::is_valid_utf8(home)) return std::unexpected(std::string{"HOME is not set"});
    return fs::path{home} / "Library/Application Support/Ferry Lane Desktop";
}

bool is_real_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool path_inside(const fs::path& path, const fs::path& root) {
    const fs::path p = path.lexically_normal();
    fs::path r = root.lexically_normal();
    if (!r.has_filename()) r = r.parent_path();  // "a/b/" and "a/b" are one folder
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi)
        if (pi == p.end() || *pi != *ri) return false;
    // Something must follow the root, and a trailing empty part ("root/") is the root itself.
    return pi != p.end() && !pi->empty();
}

FolderSize measure_folder(const fs::path& folder) {
    FolderSize size;
    walk_regular_files(folder, [&](int, const fs::path&, std::string_view, const struct stat& info) {
        size.bytes += static_cast<std::uint64_t>(info.st_size);
        ++size.files;
    });
    return size;
}

void list_cache_files(const fs::path& folder, std::vector<CacheFileEntry>& out) {
    walk_regular_files(folder, [&](int, const fs::path& parent, std::string_view name, const struct stat& info) {
        out.push_back({parent / name, static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                       static_cast<std::int64_t>(info.st_mtim.tv_nsec)});
    });
}

CacheSizes measure_app_data(const fs::path& app) {
    // One walk tells the four folders apart by where it is: the app data folder, the cache
    // folder, and its two kinds.
    enum Where { App, Cache, Thumbs, Previews };
    CacheSizes sizes;
    auto descend = [](Where where, std::string_view name) {
        if (where == App && name == kCacheFolder) return Cache;
        if (where == Cache && name == kThumbs) return Thumbs;
        if (where == Cache && name == kPreviews) return Previews;
        return where == App ? App : where == Cache ? Cache : where;
    };
    auto visit = [&](Where where, const fs::path&, std::string_view, const struct stat& info) {
        const auto bytes = static_cast<std::uint64_t>(info.st_size);
        sizes.app.bytes += bytes;
        sizes.app.files += 1;
        if (where == App) return;
        sizes.cache.bytes += bytes;
        sizes.cache.files += 1;
        if (where == Thumbs) sizes.thumbs.bytes += bytes, sizes.thumbs.files += 1;
        if (where == Previews) sizes.previews.bytes += bytes, sizes.previews.files += 1;
    };
    walk_regular_files(app, App, visit, descend);
    return sizes;
}

}  // namespace fl::caption
