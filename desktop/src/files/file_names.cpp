/*
 * Screens file names and picks a destination name that is not in use. The search asks a PathTaken
 * callback about each candidate, so the caller decides what counts as taken. The answer reserves
 * nothing, so whoever creates the file must still handle a name taken since.
 */
#include "files/file_names.hpp"

#include "files/text_forms.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>

namespace fl::files {

std::optional<std::string> accepted_file_name(std::string_view name) {
    const auto trimmed = trim_unicode(name);
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return std::nullopt;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (trimmed.find_first_of(std::string_view{"/\\\0", 3}) != std::string_view::npos) return std::nullopt;
    return std::string{trimmed};
}

bool taken_following_links(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Matches what an exclusive create refuses. With the link-following check, place_at_free_name
// would choose a dangling link's name again on each retry.
bool taken_as_entry(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::filesystem::path unique_destination_path(const std::filesystem::path& folder, std::string_view name,
                                              const PathTaken& taken, std::int64_t unix_seconds) {
    auto plain = folder / std::string{name};
    if (!taken(plain)) return plain;
    // The stem and extension split at the last dot; a leading dot alone, or "..", is no
    // extension.
    std::string stem{name};
    std::string extension;
    bool has_extension = false;
    // "a.tar.gz" gives "a.tar (1).gz" and ".profile" gives ".profile (1)". For "a." the extension
    // is empty but has_extension keeps the dot, giving "a (1).".
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && name != "..") {
        stem = std::string{name.substr(0, dot)};
        extension = std::string{name.substr(dot + 1)};
        has_extension = true;
    }
    if (!platform::is_valid_utf8(stem)) stem = "file";
    const std::string suffix = has_extension ? "." + extension : std::string{};
    for (int n = 1; n <= 9999; ++n) {
        auto candidate = folder / fmt::format("{} ({}){}", stem, n, suffix);
        if (!taken(candidate)) return candidate;
    }
    return folder / fmt::format("{}-{}{}", stem, unix_seconds, suffix);
}

std::filesystem::path unique_destination_path(const std::filesystem::path& folder, std::string_view name,
                                              const PathTaken& taken) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return unique_destination_path(folder, name, taken, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace fl::files
