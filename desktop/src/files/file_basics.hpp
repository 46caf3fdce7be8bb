#pragma once
// Checks and steps that several file commands share.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace fl::files {

// "Is a file": the metadata, following links, exists and describes a regular file.
inline bool is_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

inline bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The text with A to Z lowered and every other byte as it is.
inline std::string lower_ascii(std::string text) {
    for (auto& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return text;
}

// Creates the folder and its missing parents (0777 less the mask); an existing folder is fine.
inline std::expected<void, int> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error.value());
    return {};
}

inline std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace fl::files
