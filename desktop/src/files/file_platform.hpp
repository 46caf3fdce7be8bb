#pragma once
// What differs between the Mac and this build's platform for local files; one implementation
// file per platform, chosen by the build.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>

namespace fl::files {

// The folder whose entries are the mounted volumes ("/Volumes" on the Mac).
std::filesystem::path volumes_folder();

// True for a File Provider placeholder whose contents are not on disk.
bool is_dataless(const struct stat& info);

// The user's own temporary folder, in which the viewer cache lives.
std::expected<std::filesystem::path, std::string> user_temp_folder();

}  // namespace fl::files
