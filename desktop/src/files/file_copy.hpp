#pragma once
// The system's file copy and the placing of a file at a name nobody else holds. Failures are
// errno values, which the commands turn into their texts.
#include <filesystem>
#include <expected>

namespace fl::files {

// Copies source to a new file at target: contents (a clone where the volume allows it),
// permission bits and extended attributes. The target is created exclusively and never through
// a link (EEXIST when anything is there); a failed copy removes what it created.
std::expected<void, int> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Renames source to target unless something is at target (EEXIST then).
std::expected<void, int> rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes bytes to path so that the path holds either its old contents or all of the new ones:
// a private file in the same folder, synced, given the old file's mode and extended attributes,
// then renamed over the path. A link at the path is written through to its target.
std::expected<void, int> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace fl::files
