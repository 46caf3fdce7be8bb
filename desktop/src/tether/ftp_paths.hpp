#pragma once
// How the camera's FTP paths map into the tether folder. The camera sees the folder as "/";
// every path is resolved lexically, ".." stops at the root, and a path whose links lead out of
// the folder is refused, so no argument reaches outside it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fl::tether {

// An FTP path is text that begins with "/", its components joined by "/" ("/", "/DCIM/100").
// The file-system path for an argument: ".." and "." resolved against the current directory
// (or "/" for an absolute argument), then laid under the tether folder. Fails with "Path is
// outside the tether folder", also when a link on the way leads out of the folder (links that
// stay inside it are followed). A backslash is an ordinary character of a component.
std::expected<std::filesystem::path, std::string> resolve_tether_path(const std::filesystem::path& folder,
                                                                      std::string_view current_directory,
                                                                      std::string_view argument);

// True when path, its links followed, stays inside the folder (its links followed too).
bool stays_in_tether_folder(const std::filesystem::path& folder, const std::filesystem::path& path);

// The path with every link resolved; the missing rest as written. None after too many links.
std::optional<std::filesystem::path> link_free_path(const std::filesystem::path& path);

// As resolve_tether_path, failing also with "File not found" unless the result is an existing
// regular file (links followed).
std::expected<std::filesystem::path, std::string> resolve_tether_file(const std::filesystem::path& folder,
                                                                      std::string_view current_directory,
                                                                      std::string_view argument);

// The FTP path of a file-system path: "/" joined with its part below the folder; "/" when the
// path is not below it.
std::string tether_virtual_path(const std::filesystem::path& folder, const std::filesystem::path& path);

// The parent of an FTP path; the parent of "/" is "/".
std::string parent_ftp_path(std::string_view path);

// The text of an FTP path for a reply: invalid UTF-8 replaced by U+FFFD, backslashes made
// slashes, always beginning with "/".
std::string display_ftp_path(std::string_view path);

// Text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The file name an upload lands as: the part of the argument after its last slash or backslash,
// trimmed. Fails with "Missing file name" for an empty name, "." or "..".
std::expected<std::string, std::string> upload_file_name(std::string_view argument);

// The attempt-th name tried for a new file, never replacing one: the name itself (0), then
// "stem (n).ext" for n = 1 to 9999, then "stem-{millis}.ext" (10000). The extension is the text
// from the last "." unless that "." is the name's first character.
inline constexpr unsigned kFtpLastNameAttempt = 10'000;
std::string unique_name_candidate(std::string_view name, unsigned attempt, std::int64_t unix_millis);

// A modification time as the 14 digits YYYYMMDDHHMMSS in UTC; times before 1970 give 1970's first
// second.
std::string mdtm_digits(std::int64_t unix_seconds);

}  // namespace fl::tether
