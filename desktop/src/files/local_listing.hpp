#pragma once
// Folder listings for the viewer and the watchers: the files of a folder (optionally four
// levels deep), the sub-folders of a folder, and whether a folder has any. Links are never
// followed inside a folder, and hidden names (a leading "." or a ".part" ending) never listed.
#include "files/file_commands.hpp"
#include "files/text_forms.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fl::files {

inline constexpr std::size_t kMaxListedFiles = 4000;
inline constexpr std::size_t kMaxListedFolders = 500;
inline constexpr int kMaxListingDepth = 4;

struct LocalFileEntry {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // milliseconds since the epoch, 0 before it
};

struct LocalFolderEntry {
    std::string name;
    std::string path;
    bool has_subfolders = false;
};

enum class Recursive { No, Yes };

bool is_hidden_name(std::string_view name);

Answer<std::vector<LocalFileEntry>> list_local_files(std::string_view path, Recursive recursive);
Answer<std::vector<LocalFolderEntry>> list_local_child_dirs(std::string_view path);

// True as soon as one visible entry is a folder; false when the folder cannot be listed.
bool has_subfolders(const std::filesystem::path& folder);

// Sorts by the names' Unicode lower-case forms compared as UTF-8 bytes; equal forms keep their
// order.
template <typename Entry>
void sort_by_lower_name(std::vector<Entry>& entries) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(unicode_lower(entries[i].name), i);
    // std::string compares as unsigned bytes through char_traits, which is UTF-8 code point order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
    entries = std::move(sorted);
}

nlohmann::ordered_json to_json(const LocalFileEntry& entry);
nlohmann::ordered_json to_json(const LocalFolderEntry& entry);

}  // namespace fl::files
