#pragma once
// JSON state files: written whole to ".{name}.tmp" beside the target, flushed to disk and
// renamed over it, so a reader (or a crash) sees the old content or the new, never a torn one.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::platform {

enum class FileMode {
    Shared,   // 0644 before the umask; folders 0755
    Private,  // 0600 file in a 0700 folder: anything holding a token
};

// Writes bytes to file atomically. Creates the folder (and its parents) when missing. The
// temporary file is created exclusively and never through a link.
std::expected<void, std::string> write_state_file(const std::filesystem::path& file, std::string_view bytes,
                                                  FileMode mode = FileMode::Shared);

// The whole file, or an empty text when it is missing or cannot be read.
std::string read_state_file(const std::filesystem::path& file);

}  // namespace fl::platform
