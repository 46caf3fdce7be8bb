/*
 * Builds the application's folder paths from the home folder, and prepares a private temporary
 * folder. The support paths are put together by under(), which passes a missing home folder on as
 * the error, so callers see the first cause. Except for private_temp_folder, these functions only
 * compute paths and do not look at the disk for the result.
 */
#include "platform/paths.hpp"

#include "platform/errors.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace fl::platform {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::unexpected(std::string{"HOME is not set"});
    return fs::path{home};
}

std::expected<fs::path, std::string> home_folder_or_user_database() {
    if (auto home = home_folder()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // A user without an entry is reported by a null found with error 0, so both are tested. pw_dir
    // points into buffer, and the returned path copies it before the buffer goes.
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::unexpected(std::string{"HOME is not set"});
    return fs::path{found->pw_dir};
}

// GCC 12's std::expected has no monadic operations yet.
namespace {
std::expected<fs::path, std::string> under(std::expected<fs::path, std::string> base, const fs::path& relative) {
    if (!base) return base;
    return *base / relative;
}
}  // namespace

std::expected<fs::path, std::string> application_support_folder(std::string_view name) {
    return under(home_folder(), fs::path{"Library/Application Support"} / fs::path{name});
}

std::expected<fs::path, std::string> companion_lock_path() {
    return under(application_support_folder("Ferry Lane"), "companion.lock");
}

std::expected<fs::path, std::string> desktop_support_folder() {
    return application_support_folder("Ferry Lane Desktop");
}

std::expected<fs::path, std::string> bridge_support_folder() {
    return under(home_folder_or_user_database(), "Library/Application Support/com.ferrylane.desktop/file-provider");
}

std::expected<fs::path, std::string> private_temp_folder(std::string_view name) {
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR is passed over, so the folder never depends on the
    // current directory.
    const fs::path base = (tmpdir != nullptr && *tmpdir == '/') ? fs::path{tmpdir} : fs::path{"/tmp"};
    const fs::path folder = base / fmt::format("{}-{}", name, getuid());

    // An existing entry is not yet accepted; the checks below decide whether it may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("Could not create temporary folder: {}", errno_text(errno)));

    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the directory test below.
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(fmt::format("Could not create temporary folder: {}", errno_text(errno)));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return std::unexpected(fmt::format("Temporary folder {} is not a private folder of this user", folder.string()));
    // Comes after the owner check, so only this user's own folder is changed. A folder found as
    // 0755 is set to 0700; so is a new one whose mode the umask cut down.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(fmt::format("Could not protect temporary folder: {}", errno_text(errno)));
    return folder;
}

}  // namespace fl::platform
