#pragma once
// File names that commands accept, and the free-name rule for destinations.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fl::files {

// The name without Unicode white space at its ends, or none when what is left is empty, ".",
// "..", or holds "/", "\" or NUL.
std::optional<std::string> accepted_file_name(std::string_view name);

// True when something is at the path.
using PathTaken = std::function<bool(const std::filesystem::path&)>;

// Taken when the path's metadata can be read following links (a dangling link counts as free).
bool taken_following_links(const std::filesystem::path& path);
// Taken when there is any directory entry at the path, a dangling link included.
bool taken_as_entry(const std::filesystem::path& path);

// folder/name when that is free; else folder/"stem (n).ext" for the first free n in 1..9999;
// else folder/"stem-{unix seconds}.ext". Creates nothing and cannot fail.
std::filesystem::path unique_destination_path(const std::filesystem::path& folder, std::string_view name,
                                              const PathTaken& taken = taken_following_links);

// The same with a given clock, for tests of the last resort.
std::filesystem::path unique_destination_path(const std::filesystem::path& folder, std::string_view name,
                                              const PathTaken& taken, std::int64_t unix_seconds);

}  // namespace fl::files
