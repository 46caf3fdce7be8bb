/*
 * Checks and looks after staged files and the JSON sidecars beside them. A path is first resolved
 * and vetted by check_staged_upload, then a job's sidecar is written, may be rewritten when the
 * destination changes, and goes together with the staged file. Sidecar names are built in one
 * place from the job id, so writing, rewriting and removing meet at the same file. No state is
 * held in memory here; the folder is worked out anew from the home folder.
 */
#include "finder/upload_staging.hpp"

#include "platform/paths.hpp"
#include "platform/state_file.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

#include <system_error>

namespace fl::finder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stage_failed = "Could not stage that upload.";

// Refusing "." keeps staged names apart from the folder's own JSON files: "orphans.json" has 12
// bytes and would pass the length test, but its dot rejects it.
bool acceptable_name(std::string_view name) {
    return name.size() >= 8 && name.size() <= 80 && platform::is_valid_utf8(name) &&
           name.find_first_of("./") == std::string_view::npos;
}

fs::path sidecar_of(const fs::path& folder, std::string_view id) { return folder / (std::string{id} + ".json"); }

}  // namespace

std::optional<fs::path> staging_folder() {
    auto home = platform::home_folder();
    if (!home) return std::nullopt;
    return *home / "Library/Group Containers/QZ7TEAMX42.com.ferrylane.desktop/finder-uploads";
}

std::expected<fs::path, bridge::BridgeError> check_staged_upload(std::string_view local_path) {
    const auto folder = staging_folder();
    if (!folder) return std::unexpected(bridge::BridgeError::bad_request(std::string{stage_failed}));
    std::error_code error;
    fs::create_directories(*folder, error);
    // Resolved only after the folder has been created, since canonical fails on a missing path.
    // Its result also overwrites the error of create_directories, so a folder that already exists
    // is no obstacle.
    const fs::path resolved_folder = fs::canonical(*folder, error);
    if (error) return std::unexpected(bridge::BridgeError::bad_request(std::string{stage_failed}));
    if (local_path.empty()) return std::unexpected(bridge::BridgeError::bad_request("The staged upload is missing."));
    const fs::path resolved = fs::canonical(fs::path{local_path}, error);
    if (error) return std::unexpected(bridge::BridgeError::bad_request("The staged upload is missing."));
    // Only a file the extension put directly into the folder: nothing below it, no folder.
    if (resolved.parent_path() != resolved_folder || !fs::is_regular_file(resolved, error))
        return std::unexpected(bridge::BridgeError::bad_request("The staged upload is outside Ferry Lane."));
    if (!acceptable_name(resolved.filename().native()))
        return std::unexpected(bridge::BridgeError::bad_request("The staged upload name was not accepted."));
    return resolved;
}

std::expected<void, bridge::BridgeError> write_upload_sidecar(const UploadJob& job) {
    const fs::path folder = job.staged.parent_path();
    if (folder.empty()) return std::unexpected(bridge::BridgeError::storage(std::string{stage_failed}));
    auto written = platform::write_state_file(sidecar_of(folder, job.id), sidecar_json(job.path, job.size));
    if (!written)
        return std::unexpected(bridge::BridgeError::storage(fmt::format("Could not stage that upload: {}", written.error())));
    return {};
}

void rewrite_upload_sidecar(std::string_view job_id, std::string_view destination, std::optional<std::uint64_t> size) {
    const auto folder = staging_folder();
    if (!folder) return;
    const fs::path sidecar = sidecar_of(*folder, job_id);
    // A given size of 0 is used as it is; the old sidecar is read only when no size was passed,
    // and must be read before the write below replaces it.
    const std::uint64_t kept = size ? *size : parse_upload_sidecar(platform::read_state_file(sidecar)).size.value_or(0);
    (void)platform::write_state_file(sidecar, sidecar_json(destination, kept));
}

void remove_staged_upload(const UploadJob& job) {
    std::error_code ignored;
    fs::remove(job.staged, ignored);
    fs::remove(sidecar_of(job.staged.parent_path(), job.id), ignored);
}

std::uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code error;
    // On failure file_size returns the largest value of its type, so the error must be tested
    // before the number is used.
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace fl::finder
