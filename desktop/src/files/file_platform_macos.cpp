#include "files/file_platform.hpp"

#include <cstdlib>

namespace fl::files {

std::filesystem::path volumes_folder() { return "/Volumes"; }

// SF_DATALESS: set by the system on File Provider placeholders.
bool is_dataless(const struct stat& info) { return (info.st_flags & 0x40000000U) != 0; }

// TMPDIR is the per-user folder on the Mac, set for every login session.
std::expected<std::filesystem::path, std::string> user_temp_folder() {
    const char* folder = std::getenv("TMPDIR");
    return std::filesystem::path{folder && *folder ? folder : "/tmp"};
}

}  // namespace fl::files
