/*
 * Translates between the paths a camera sends and real paths under the tether folder, and shapes
 * names and times for replies and uploads. An argument is first resolved purely as text against
 * the current directory, then laid under the folder, and only then checked on disk by walking its
 * links. Both checks compare whole components, never raw text prefixes. The remaining functions
 * work on text alone and keep no state.
 */
#include "tether/ftp_paths.hpp"

#include "platform/utf8.hpp"
#include "tether/ftp_command.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <system_error>
#include <vector>

namespace fl::tether {
namespace {

namespace fs = std::filesystem;

// Drops empty and "." parts but keeps ".." for the caller to interpret: "/DCIM//./100/" gives
// "DCIM" and "100". The views point into path, so its text must outlive them.
std::vector<std::string_view> ftp_components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// Compares component by component, so "/a/bc" does not count as lying under "/a/b".
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
    auto it = path.begin();
    for (const auto& part : prefix) {
        if (part.empty()) continue;  // the empty last element of a folder written with a trailing "/"
        while (it != path.end() && it->empty()) ++it;
        if (it == path.end() || *it != part) return false;
        ++it;
    }
    return true;
}

// The path as the kernel would walk it, every link resolved. The first component that does not
// exist, and all after it, are taken as written, as a create would take them. None after too
// many links.
std::optional<fs::path> walked_path(const fs::path& path) {
    // Parts still to walk wait in this queue, while current holds the part already resolved. The
    // walk begins at "/", so a relative path would be read as if it began there.
    std::deque<fs::path> pending(path.begin(), path.end());
    fs::path current = "/";
    int links = 0;
    bool missing = false;
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part.empty() || part == "/" || part == ".") continue;
        if (part == "..") {
            // current has its links resolved already, so ".." after a link climbs from the link's
            // target, as the kernel does. The parent of "/" is "/".
            current = current.parent_path();
            continue;
        }
        fs::path next = current / part;
        struct stat info {};
        if (missing || ::lstat(next.c_str(), &info) != 0) {
            missing = true;
            current = std::move(next);
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            std::error_code error;
            const fs::path target = fs::read_symlink(next, error);
            // Forty links are followed and the forty-first gives up, which also ends a loop of
            // links pointing at each other.
            if (error || ++links > 40) return std::nullopt;
            if (target.is_absolute()) current = "/";
            // The target's parts go ahead of the rest. For "/t/a/x" with a linking to "../b",
            // current is "/t" and the queue becomes "..", "b", "x", giving "/b/x". A relative
            // target starts at the link's own folder because current has not moved yet.
            pending.insert(pending.begin(), target.begin(), target.end());
            continue;
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace

// The folder is walked too: if it is itself reached through a link, a resolved path would never
// match its unresolved spelling. When either walk gives up, the answer is false.
bool stays_in_tether_folder(const fs::path& folder, const fs::path& path) {
    const auto root = walked_path(folder);
    const auto real = walked_path(path);
    return root && real && starts_with_components(*real, *root);
}

std::optional<fs::path> link_free_path(const fs::path& path) { return walked_path(path); }

std::expected<fs::path, std::string> resolve_tether_path(const fs::path& folder, std::string_view current_directory,
                                                         std::string_view argument) {
    std::vector<std::string_view> parts;
    if (argument.empty() || argument.front() != '/') parts = ftp_components(current_directory);
    for (std::string_view part : ftp_components(argument)) {
        if (part == "..") {
            // At the root ".." has nothing to remove and is ignored. From "/DCIM", "../../x"
            // removes DCIM, ignores the second "..", and ends as "x" directly under the folder.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    fs::path result = folder;
    for (std::string_view part : parts) {
        if (part == "..") continue;  // only a current directory of our own making gets here
        result /= fs::path{std::string{part}};
    }
    // The lexical walk cannot leave the folder, but a link inside it can point anywhere.
    if (!starts_with_components(result, folder) || !stays_in_tether_folder(folder, result))
        return std::unexpected(std::string{"Path is outside the tether folder"});
    return result;
}

std::expected<fs::path, std::string> resolve_tether_file(const fs::path& folder, std::string_view current_directory,
                                                         std::string_view argument) {
    auto path = resolve_tether_path(folder, current_directory, argument);
    if (!path) return path;
    std::error_code error;
    if (!fs::is_regular_file(*path, error)) return std::unexpected(std::string{"File not found"});
    return path;
}

// Works on the spelling only, without resolving links, so both paths must be written from the same
// base.
std::string tether_virtual_path(const fs::path& folder, const fs::path& path) {
    if (!starts_with_components(path, folder)) return "/";
    std::string text;
    const fs::path relative = path.lexically_relative(folder);
    for (const auto& part : relative) {
        // The folder itself gives the relative path ".", which is skipped here, so the text stays
        // empty and becomes "/".
        if (part.empty() || part == ".") continue;
        text += '/';
        text += part.string();
    }
    return text.empty() ? std::string{"/"} : text;
}

// Going through the components also tidies the path: "/DCIM//100/" gives "/DCIM".
std::string parent_ftp_path(std::string_view path) {
    std::vector<std::string_view> parts = ftp_components(path);
    if (!parts.empty()) parts.pop_back();
    std::string text;
    for (std::string_view part : parts) {
        text += '/';
        text += part;
    }
    return text.empty() ? std::string{"/"} : text;
}

std::string lossy_utf8(std::string_view text) {
    if (platform::is_valid_utf8(text)) return std::string{text};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Take the longest valid character at i; a byte that starts none becomes U+FFFD.
        std::size_t taken = 0;
        // Lengths are tried from one byte up to four, the longest UTF-8 character. A character cut
        // short matches at no length, so each of its bytes gets a replacement of its own.
        for (std::size_t length = 1; length <= 4 && i + length <= text.size(); ++length) {
            if (platform::is_valid_utf8(text.substr(i, length))) {
                taken = length;
                break;
            }
        }
        if (taken == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, taken));
            i += taken;
        }
    }
    return out;
}

std::string display_ftp_path(std::string_view path) {
    std::string text = lossy_utf8(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    if (text.empty() || text.front() != '/') text.insert(text.begin(), '/');
    return text;
}

std::expected<std::string, std::string> upload_file_name(std::string_view argument) {
    const std::size_t cut = argument.find_last_of("/\\");
    if (cut != std::string_view::npos) argument.remove_prefix(cut + 1);
    // Trimming comes before the checks, so a name of spaces alone, or ".." with spaces around it,
    // is refused as well.
    const std::string_view name = trim_unicode_space(argument);
    if (name.empty() || name == "." || name == "..") return std::unexpected(std::string{"Missing file name"});
    return std::string{name};
}

std::string unique_name_candidate(std::string_view name, unsigned attempt, std::int64_t unix_millis) {
    if (attempt == 0) return std::string{name};
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" at attempt 2 becomes "a.tar (2).gz", while ".hidden" counts as all stem and
    // becomes ".hidden (2)".
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;
    const std::string_view extension = has_extension ? name.substr(dot) : std::string_view{};
    if (attempt < kFtpLastNameAttempt) return fmt::format("{} ({}){}", stem, attempt, extension);
    return fmt::format("{}-{}{}", stem, unix_millis, extension);
}

std::string mdtm_digits(std::int64_t unix_seconds) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds < 0 ? 0 : unix_seconds);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Input 0 gives
    // "19700101000000".
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                       utc.tm_min, utc.tm_sec);
}

}  // namespace fl::tether
