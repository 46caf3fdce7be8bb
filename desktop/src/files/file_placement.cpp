// The commands that put a file under a new name: rename, free name, copy and move. Every
// placement claims its name atomically (an exclusive create or a rename that does not replace)
// and takes the next free name when another file got there first.
#include "files/file_commands.hpp"

#include "files/file_basics.hpp"
#include "files/file_copy.hpp"
#include "files/file_names.hpp"
#include "files/io_text.hpp"
#include "files/text_forms.hpp"
#include "platform/utf8.hpp"
#include "storage/transfer_checks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fl::files {

namespace {

using std::filesystem::path;

// Bounds the retries when other programs keep taking the names we choose.
constexpr int kPlacementAttempts = 64;

using Place = std::function<std::expected<void, int>(const path& target)>;

// Places the file at the first free name, trying the next one when the chosen name was taken in
// between; any other failure ends the attempt.
std::expected<path, int> place_at_free_name(const path& folder, const std::string& name, const Place& place) {
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        auto target = unique_destination_path(folder, name, taken_as_entry);
        auto placed = place(target);
        if (placed) return target;
        if (placed.error() != EEXIST) return std::unexpected(placed.error());
    }
    return std::unexpected(EEXIST);
}

struct Destination {
    path source;
    path folder;
    std::string name;
};

// The checks copy and move share, in their order.
Answer<Destination> destination_for(std::string_view source_text, std::string_view folder_text) {
    auto source = storage::check_local_path(source_text);
    if (!source) return failure(source.error());
    auto folder = storage::check_local_path(folder_text);
    if (!folder) return failure(folder.error());
    if (!is_file(*source)) return failure("Source file is no longer on disk");
    if (auto made = create_folders(*folder); !made)
        return failure(io_text("Could not create destination folder: ", made.error()));
    const auto name = path{*source}.filename().native();
    if (name.empty() || !platform::is_valid_utf8(name)) return failure("Invalid source file name");
    return Destination{*source, *folder, name};
}

}  // namespace

std::optional<FileIdentity> system_identity(const path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

MoveSteps system_move_steps() {
    return MoveSteps{
        .rename = rename_no_replace,
        .copy = copy_to_new_file,
        .unlink = [](const path& p) -> std::expected<void, int> {
            if (::unlink(p.c_str()) == 0) return {};
            return std::unexpected(errno);
        },
    };
}

Answer<std::string> rename_local_file_to(std::string_view source_text, std::string_view file_name,
                                         const IdentityOf& identity) {
    auto checked = storage::check_local_path(source_text);
    if (!checked) return failure(checked.error());
    const path source{*checked};
    if (!is_file(source)) return failure("Source file is no longer on disk");
    auto name = accepted_file_name(file_name);
    if (!name) return failure("Rename produced an invalid file name");
    if (!source.has_parent_path()) return failure("File has no folder");
    const path target = source.parent_path() / *name;
    if (target == source) return path_text(source);
    const auto target_identity = identity(target);
    // The name may be the source itself under another spelling (a case-insensitive volume).
    const bool same_file = target_identity && target_identity == identity(source);
    if (target_identity && !same_file) return failure("A file with that name is already in the folder");
    if (same_file) {
        if (::rename(source.c_str(), target.c_str()) != 0) return failure(io_text("Could not rename file: ", errno));
        return path_text(target);
    }
    if (auto renamed = rename_no_replace(source, target); !renamed) {
        if (renamed.error() == EEXIST) return failure("A file with that name is already in the folder");
        return failure(io_text("Could not rename file: ", renamed.error()));
    }
    return path_text(target);
}

Answer<std::string> unique_local_destination(std::string_view folder_text, std::string_view file_name) {
    auto folder = storage::check_local_path(folder_text);
    if (!folder) return failure(folder.error());
    if (auto made = create_folders(*folder); !made)
        return failure(io_text("Could not create destination folder: ", made.error()));
    auto name = accepted_file_name(file_name);
    if (!name) return failure("Invalid file name");
    return path_text(unique_destination_path(*folder, *name));
}

Answer<std::string> copy_local_file(std::string_view source_text, std::string_view folder_text) {
    auto destination = destination_for(source_text, folder_text);
    if (!destination) return failure(destination.error());
    auto copied = place_at_free_name(destination->folder, destination->name,
                                     [&](const path& target) { return copy_to_new_file(destination->source, target); });
    if (!copied) return failure(io_text("Could not copy file: ", copied.error()));
    return path_text(*copied);
}

Answer<std::string> move_local_file(std::string_view source_text, std::string_view folder_text, const MoveSteps& steps) {
    auto destination = destination_for(source_text, folder_text);
    if (!destination) return failure(destination.error());
    const auto& source = destination->source;
    int rename_error = 0;
    auto renamed = place_at_free_name(destination->folder, destination->name, [&](const path& target) {
        return steps.rename(source, target);
    });
    if (renamed) return path_text(*renamed);
    rename_error = renamed.error();
    // Any rename failure, not only a volume boundary, falls back to copy and unlink.
    auto copied = place_at_free_name(destination->folder, destination->name,
                                     [&](const path& target) { return steps.copy(source, target); });
    if (!copied)
        return failure("Could not move file (" + io_text(rename_error) + "); copy also failed: " + io_text(copied.error()));
    if (auto removed = steps.unlink(source); !removed)
        return failure(io_text("Copied file but could not remove the original: ", removed.error()));
    return path_text(*copied);
}

}  // namespace fl::files
