#pragma once
// Temporary files of the photo code: one name pattern for all of them, a guard that removes a
// file on every way out of a scope, and a private work folder for programs that may write more
// files than the one they were asked for.
#include "files/file_commands.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

namespace fl::files {

// "ferrylane-heif-{pid}-{nanos}-{counter}.{extension}" in the user's temporary folder; the file
// is not created. The counter is process-wide and atomic, so concurrent callers never meet.
Answer<std::filesystem::path> unique_temp_path(std::string_view extension);

// Removes its file when it goes out of scope, ignoring errors.
class TempFileGuard {
public:
    explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A fresh 0700 folder in the user's temporary folder, removed with everything in it when the
// object goes.
class PrivateWorkFolder {
public:
    static Answer<PrivateWorkFolder> create();
    PrivateWorkFolder(PrivateWorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    PrivateWorkFolder& operator=(PrivateWorkFolder&&) = delete;
    ~PrivateWorkFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateWorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Writes the bytes to a new file (exclusive, 0600, never through a link); the errno value on
// failure, with nothing left behind.
std::expected<void, int> create_file_with(const std::filesystem::path& path, std::string_view bytes);
// Writes the bytes to a new file (exclusive, 0600, never through a link).
Answer<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file, or the system's error text.
Answer<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace fl::files
