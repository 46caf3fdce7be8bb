#pragma once
// The bytes of LIST and NLST. Every entry shows the same fixed owner, permissions and date:
// cameras only look at names, types and sizes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fl::tether {

struct FtpListEntry {
    std::string name;  // valid UTF-8
    bool directory = false;
    std::uintmax_t size = 0;
};

enum class FtpListStyle { Long, NamesOnly };

// The entries of a folder, its own links described rather than followed, hidden names (a
// leading ".") left out. A folder that cannot be read has no entries.
std::vector<FtpListEntry> read_list_entries(const std::filesystem::path& folder);

// One line per entry, ended by "\r\n", sorted by the bytes of the whole line.
std::string format_listing(const std::vector<FtpListEntry>& entries, FtpListStyle style);

}  // namespace fl::tether
