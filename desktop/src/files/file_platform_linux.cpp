#include "files/file_platform.hpp"

#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace fl::files {

// Removable volumes mount under /media/{user} on Debian.
std::filesystem::path volumes_folder() {
    const char* user = std::getenv("USER");
    std::string name = user && *user ? user : "";
    if (name.empty())
        if (const passwd* entry = ::getpwuid(::getuid())) name = entry->pw_name;
    return std::filesystem::path{"/media"} / name;
}

// Linux has no placeholder files: contents are always on disk.
bool is_dataless(const struct stat&) { return false; }

std::expected<std::filesystem::path, std::string> user_temp_folder() { return platform::private_temp_folder("ferrylane"); }

}  // namespace fl::files
