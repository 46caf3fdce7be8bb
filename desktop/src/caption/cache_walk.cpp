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

// Calls visit(path, status) for every regular file under the open folder fd (which it closes),
// entering sub-folders by descriptor without following links, so a link swapped in mid-walk
// cannot lead the walk elsewhere either.
template <typename Visit>
void walk_open_folder(int fd, const fs::path& folder, Visit& visit) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            visit(folder / name, info);
        } else if (S_ISDIR(info.st_mode)) {
            const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) walk_open_folder(child, folder / name, visit);
        }
    }
    ::closedir(dir);
}

// The walk's own root is not followed either when it is a link.
template <typename Visit>
void walk_regular_files(const fs::path& folder, Visit visit) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) walk_open_folder(fd, folder, visit);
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
    walk_regular_files(folder, [&](const fs::path&, const struct stat& info) {
        size.bytes += static_cast<std::uint64_t>(info.st_size);
        ++size.files;
    });
    return size;
}

void list_cache_files(const fs::path& folder, std::vector<CacheFileEntry>& out) {
    walk_regular_files(folder, [&](const fs::path& path, const struct stat& info) {
        out.push_back({path, static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                       static_cast<std::int64_t>(info.st_mtim.tv_nsec)});
    });
}

}  // namespace fl::caption
