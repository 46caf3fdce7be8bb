/*
 * Small disk commands that take a path as text and hand back a value or a message. Each one passes
 * its text through storage::check_local_path and from then on uses only the path that check
 * returned. Helpers and system calls report errno numbers, which io_text turns into wording at the
 * command level. Payloads cross this interface as base64 but are held in memory as plain bytes in
 * between.
 */
#include "files/file_commands.hpp"

#include "files/file_basics.hpp"
#include "files/file_copy.hpp"
#include "files/io_text.hpp"
#include "files/strict_base64.hpp"
#include "platform/unique_fd.hpp"
#include "shell/plugins/base64.hpp"
#include "storage/transfer_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fl::files {

namespace {

using std::filesystem::path;

// Reads until read() reports end of file rather than relying on a size taken beforehand, so a file
// that changes length meanwhile still ends cleanly. An empty file gives an empty string, not an
// error.
std::expected<std::string, int> read_whole_file(const path& p) {
    platform::UniqueFd fd{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) return std::unexpected(errno);
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

Answer<void> ensure_directory(std::string_view text) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    if (auto made = create_folders(*checked); !made) return failure(io_text(made.error()));
    return {};
}

Answer<void> write_downloaded_file(std::string_view text, std::string_view data_base64) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    // Decoding comes before any disk work, so a malformed payload creates no folder and leaves an
    // existing file as it was.
    auto bytes = decode_base64_strict(data_base64);
    if (!bytes) return failure("Invalid file data: " + bytes.error());
    const path target{*checked};
    if (target.has_parent_path())
        if (auto made = create_folders(target.parent_path()); !made) return failure(io_text(made.error()));
    if (auto wrote = replace_file_contents(target, *bytes); !wrote) return failure(io_text(wrote.error()));
    return {};
}

Answer<std::string> read_local_file_base64(std::string_view text) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    auto bytes = read_whole_file(*checked);
    if (!bytes) return failure(io_text("Could not read file: ", bytes.error()));
    return shell::plugins::encode_base64(*bytes);
}

Answer<std::uint64_t> local_file_size(std::string_view text) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    struct stat info {};
    if (::stat(checked->c_str(), &info) != 0) return failure(io_text("Could not read file: ", errno));
    if (!S_ISREG(info.st_mode)) return failure("Choose a file");
    return static_cast<std::uint64_t>(info.st_size);
}

Answer<void> remove_local_file(std::string_view text) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    // is_file follows links but unlink does not: for a link to a regular file only the link goes,
    // while a folder or a dangling link is refused here.
    if (!is_file(*checked)) return failure("Source file is no longer on disk");
    if (::unlink(checked->c_str()) != 0) return failure(io_text("Could not remove file: ", errno));
    return {};
}

}  // namespace fl::files
