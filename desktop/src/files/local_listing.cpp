/*
 * Lists files or sub-folders by reading directories through POSIX handles. A request goes through
 * checked_folder, then open_folder, then a loop of next_entry, the hidden-name test and
 * entry_type; the kept entries are sorted by name at the end. Because the count limits apply while
 * reading, the system's directory order decides which entries of an oversized folder are kept.
 * Listings pass on the first error they meet, while the has_subfolders probe turns errors into a
 * plain no or skips the entry.
 */
#include "files/local_listing.hpp"

#include "files/file_basics.hpp"
#include "files/io_text.hpp"
#include "files/text_forms.hpp"
#include "platform/unique_fd.hpp"
#include "storage/transfer_checks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace fl::files {

namespace {

using std::filesystem::path;

// Other covers links, sockets, devices and the like, which the listings leave out.
enum class EntryType { File, Folder, Other };

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The descriptor has one owner at a time: UniqueFd until fdopendir succeeds, then the DIR stream,
// whose closedir closes it.
Answer<Dir> open_folder(const path& folder) {
    platform::UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd) return failure(io_text("Could not list folder: ", errno));
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return failure(io_text("Could not list folder: ", errno));
    // Without this release both UniqueFd and DirCloser would close the same descriptor.
    fd.release();
    return Dir{dir};
}

// The next entry other than "." and "..", null at the end.
Answer<const dirent*> next_entry(DIR* dir) {
    for (;;) {
        // readdir answers null both at the end and on an error; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) return failure(io_text("Could not read folder entry: ", errno));
            return nullptr;
        }
        const std::string_view name{entry->d_name};
        if (name != "." && name != "..") return entry;
    }
}

// The entry's own type, without following a link.
Answer<EntryType> entry_type(DIR* dir, const dirent& entry) {
    unsigned char type = entry.d_type;
    // Some file systems do not fill in d_type, so the type then comes from the inode.
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failure(io_text("Could not read entry type: ", errno));
        // Whatever is neither a file nor a folder becomes DT_LNK here, which ends as Other below.
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG) return EntryType::File;
    if (type == DT_DIR) return EntryType::Folder;
    return EntryType::Other;
}

// For example, 12 seconds and 345,678,901 nanoseconds give 12,345; the rest of the millisecond is
// cut off, not rounded.
std::uint64_t millis_since_epoch(const struct timespec& time) {
    if (time.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(time.tv_sec) * 1000U + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000U;
}

// Checks the path and that it is a folder; not_folder is the command's own text for a non-folder.
Answer<path> checked_folder(std::string_view text, std::string_view not_folder) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    struct stat info {};
    // stat follows links, so the folder the user chose may itself be a link to a folder.
    if (::stat(checked->c_str(), &info) != 0) return failure(io_text("Could not read folder: ", errno));
    if (!S_ISDIR(info.st_mode)) return failure(std::string{not_folder});
    return path{*checked};
}

// Gathers files over one recursive walk; the limit counts the whole tree, not each folder.
class FileCollector {
public:
    explicit FileCollector(Recursive recursive) : recursive_(recursive) {}

    // The start folder has depth 0, so folders down to depth 4 are read and those below are passed
    // over. An error in a sub-folder fails the whole walk. Each level keeps its own directory
    // stream open while it descends.
    Answer<void> walk(const path& folder, int depth) {
        if (full()) return {};
        auto dir = open_folder(folder);
        if (!dir) return failure(dir.error());
        // Checked on every round because a nested walk may have filled the list.
        while (!full()) {
            auto entry = next_entry(dir->get());
            if (!entry) return failure(entry.error());
            if (!*entry) return {};
            // Copied, since the entry's memory belongs to the stream and the next readdir may
            // overwrite it.
            const std::string name{(*entry)->d_name};
            if (is_hidden_name(name)) continue;
            auto type = entry_type(dir->get(), **entry);
            if (!type) return failure(type.error());
            if (*type == EntryType::File) {
                if (auto added = add_file(dir->get(), folder, name); !added) return added;
            } else if (*type == EntryType::Folder && recursive_ == Recursive::Yes && depth + 1 <= kMaxListingDepth) {
                if (auto walked = walk(folder / name, depth + 1); !walked) return walked;
            }
        }
        return {};
    }

    std::vector<LocalFileEntry> take() { return std::move(files_); }

private:
    bool full() const { return files_.size() >= kMaxListedFiles; }

    Answer<void> add_file(DIR* dir, const path& folder, const std::string& name) {
        struct stat info {};
        // Looked up relative to the open folder, so the metadata comes from the folder being read
        // even if its path has been renamed meanwhile.
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failure(io_text("Could not read file metadata: ", errno));
        if (!S_ISREG(info.st_mode)) return {};  // replaced by something else since the entry was read
        files_.push_back(LocalFileEntry{lossy_utf8(name), path_text(folder / name),
                                        static_cast<std::uint64_t>(info.st_size), millis_since_epoch(info.st_mtim)});
        return {};
    }

    Recursive recursive_;
    std::vector<LocalFileEntry> files_;
};

}  // namespace

// "photo.jpg.part" and ".cache" are hidden; the ending is case-sensitive, so "photo.PART" is not.
bool is_hidden_name(std::string_view name) { return name.starts_with('.') || name.ends_with(".part"); }

Answer<std::vector<LocalFileEntry>> list_local_files(std::string_view text, Recursive recursive) {
    auto folder = checked_folder(text, "Upload watch path must be a folder");
    if (!folder) return failure(folder.error());
    FileCollector collector{recursive};
    if (auto walked = collector.walk(*folder, 0); !walked) return failure(walked.error());
    auto files = collector.take();
    sort_by_lower_name(files);
    return files;
}

bool has_subfolders(const path& folder) {
    auto dir = open_folder(folder);
    if (!dir) return false;
    for (;;) {
        auto entry = next_entry(dir->get());
        if (!entry) return false;  // a folder that fails mid-way answers no
        if (!*entry) return false;
        if (is_hidden_name((*entry)->d_name)) continue;
        auto type = entry_type(dir->get(), **entry);
        // An entry whose type cannot be read is skipped, as it cannot prove there is a folder.
        if (type && *type == EntryType::Folder) return true;
    }
}

Answer<std::vector<LocalFolderEntry>> list_local_child_dirs(std::string_view text) {
    auto folder = checked_folder(text, "Choose a folder");
    if (!folder) return failure(folder.error());
    auto dir = open_folder(*folder);
    if (!dir) return failure(dir.error());
    std::vector<LocalFolderEntry> folders;
    // Only kept folders count towards the limit; files and hidden names do not use it up.
    while (folders.size() < kMaxListedFolders) {
        auto entry = next_entry(dir->get());
        if (!entry) return failure(entry.error());
        if (!*entry) break;
        const std::string name{(*entry)->d_name};
        if (is_hidden_name(name)) continue;
        auto type = entry_type(dir->get(), **entry);
        if (!type) return failure(type.error());
        if (*type != EntryType::Folder) continue;
        const auto child = *folder / name;
        // has_subfolders opens each child, so a child that cannot be read is still listed, with
        // the flag false.
        folders.push_back(LocalFolderEntry{lossy_utf8(name), path_text(child), has_subfolders(child)});
    }
    sort_by_lower_name(folders);
    return folders;
}

nlohmann::ordered_json to_json(const LocalFileEntry& entry) {
    return {{"name", entry.name}, {"path", entry.path}, {"size", entry.size}, {"modified", entry.modified}};
}

nlohmann::ordered_json to_json(const LocalFolderEntry& entry) {
    return {{"name", entry.name}, {"path", entry.path}, {"hasSubfolders", entry.has_subfolders}};
}

}  // namespace fl::files
