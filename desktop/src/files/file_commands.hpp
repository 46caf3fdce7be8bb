#pragma once
// The small file commands of the web interface: each takes the page's arguments, applies the
// local path rule first and answers its result or one text for the user.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace fl::files {

template <typename T>
using Answer = std::expected<T, std::string>;

// Creates the folder and its missing parents; an existing folder is fine.
Answer<void> ensure_directory(std::string_view path);
// Decodes the payload, creates the parent folders and replaces the file's contents whole.
Answer<void> write_downloaded_file(std::string_view path, std::string_view data_base64);
Answer<std::string> read_local_file_base64(std::string_view path);
Answer<std::uint64_t> local_file_size(std::string_view path);
Answer<void> remove_local_file(std::string_view path);

// The identity of a file as the volume reports it, following links; none when it cannot be read.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
using IdentityOf = std::function<std::optional<FileIdentity>(const std::filesystem::path&)>;
std::optional<FileIdentity> system_identity(const std::filesystem::path& path);

// Renames within the folder. A target that is the source itself (same device and inode, as a
// case-only rename on a case-insensitive volume gives) is renamed, not refused.
Answer<std::string> rename_local_file_to(std::string_view source, std::string_view file_name,
                                         const IdentityOf& identity = system_identity);
Answer<std::string> unique_local_destination(std::string_view dest_folder, std::string_view file_name);
Answer<std::string> copy_local_file(std::string_view source, std::string_view dest_folder);

// How a move places the file; the system calls by default, replaceable in tests.
struct MoveSteps {
    std::function<std::expected<void, int>(const std::filesystem::path&, const std::filesystem::path&)> rename;
    std::function<std::expected<void, int>(const std::filesystem::path&, const std::filesystem::path&)> copy;
    std::function<std::expected<void, int>(const std::filesystem::path&)> unlink;
};
MoveSteps system_move_steps();
Answer<std::string> move_local_file(std::string_view source, std::string_view dest_folder,
                                    const MoveSteps& steps = system_move_steps());

}  // namespace fl::files
