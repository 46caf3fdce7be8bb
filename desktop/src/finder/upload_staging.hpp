#pragma once
// The staging folder of Finder uploads: the extension hard-links (or copies) a dropped file
// into "finder-uploads" of the shared app-group container and hands it over with
// /v1/upload-enqueue; from then on the application owns it. Beside each accepted file lies a
// sidecar "{name}.json" {"path", "size"} naming its destination, so that an upload survives a
// restart. Files that never got a sidecar are listed in orphans.json at one start and deleted
// at the next.
#include "bridge/bridge_error.hpp"
#include "finder/drive_types.hpp"
#include "finder/sidecar_text.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fl::finder {

inline constexpr std::string_view orphans_file = "orphans.json";

// $HOME/Library/Group Containers/QZ7TEAMX42.com.ferrylane.desktop/finder-uploads; none without HOME.
std::optional<std::filesystem::path> staging_folder();

// The resolved path of an acceptable staged file: a regular file directly in the staging folder
// (links resolved on both sides) whose name is valid UTF-8, 8 to 80 bytes, without "." or "/".
// Otherwise 400 with "Could not stage that upload.", "The staged upload is missing.", "The
// staged upload is outside Ferry Lane." or "The staged upload name was not accepted.".
std::expected<std::filesystem::path, bridge::BridgeError> check_staged_upload(std::string_view local_path);

// Writes {"path", "size"} of the job beside its staged file, through a temporary file, flushed
// and renamed, so that a crash leaves the old sidecar or the new one. 500 storage on failure.
std::expected<void, bridge::BridgeError> write_upload_sidecar(const UploadJob& job);

// Points the sidecar of job id at a new destination; without a size the old sidecar's is kept
// (0 when it cannot be read). Silent.
void rewrite_upload_sidecar(std::string_view job_id, std::string_view destination, std::optional<std::uint64_t> size);

// Deletes the staged file and its sidecar; silent.
void remove_staged_upload(const UploadJob& job);

// Size in bytes, 0 when the metadata cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);

}  // namespace fl::finder
