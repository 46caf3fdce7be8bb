/*
 * Turns a folder into the text a camera gets for a directory request. One function reads the
 * entries from disk into plain records; the other renders such records without touching the disk.
 */
#include "tether/ftp_listing.hpp"

#include "tether/ftp_paths.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace fl::tether {

std::vector<FtpListEntry> read_list_entries(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<FtpListEntry> entries;
    std::error_code error;
    fs::directory_iterator it{folder, error};
    // An error midway ends the loop, and the entries read so far are still returned.
    for (; !error && it != fs::directory_iterator{}; it.increment(error)) {
        FtpListEntry entry{lossy_utf8(it->path().filename().string())};
        if (entry.name.starts_with('.')) continue;
        // The entry's own metadata: a link is described, not followed.
        struct stat info {};
        // If this fails, the entry is still listed, as a file of size 0.
        if (::lstat(it->path().c_str(), &info) == 0) {
            entry.directory = S_ISDIR(info.st_mode);
            entry.size = static_cast<std::uintmax_t>(info.st_size);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string format_listing(const std::vector<FtpListEntry>& entries, FtpListStyle style) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const FtpListEntry& entry : entries) {
        if (style == FtpListStyle::NamesOnly) {
            lines.push_back(fmt::format("{}\r\n", entry.name));
        } else {
            lines.push_back(fmt::format("{}rw-r--r-- 1 owner group {:>12} Jan  1 00:00 {}\r\n",
                                        entry.directory ? 'd' : '-', entry.size, entry.name));
        }
    }
    // In the long style "-" sorts before "d", so files precede folders, then the padded size
    // decides: 5 comes before 10.
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const std::string& line : lines) listing += line;
    return listing;
}

}  // namespace fl::tether
