#pragma once
// The compiled configuration: one read-only record holding everything the shell needs to start
// (identity, package information, plug-in configuration, default window icon, embedded web
// interface, page scripts, permission set and fetch scope). Built once, off the main thread,
// then shared read-only by every thread.
#include "config/embedded_file.hpp"
#include "config/identity.hpp"
#include "config/permissions.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fl::config {

// One fetch scope: URL patterns ("https://host/**", "https://*.domain/**") the http plug-in
// may reach. Matching belongs to the plug-in; the configuration holds the data.
struct FetchScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct CompiledConfig {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    PackageInfo package;
    BundleSettings bundle;
    // Plug-in name -> JSON configuration; only "updater" has an entry.
    nlohmann::json plugins;
    std::span<const std::uint8_t> default_window_icon;  // 32 × 32 RGBA
    std::span<const EmbeddedFile> web_assets;
    std::span<const EmbeddedFile> page_scripts;
    PermissionSet permissions;
    std::vector<FetchScope> scopes;  // a grant record's scope number indexes this list
    std::string_view entry_page = "index.html";
};

// Builds the whole record from compiled-in values and the embedded web interface.
CompiledConfig build_compiled_config(std::span<const EmbeddedFile> web_assets);

// The default window icon: 32 × 32 pixels, 4 bytes each (4,096 bytes).
std::span<const std::uint8_t> default_window_icon();

// The exit status and texts of a configuration that cannot be built.
inline constexpr int configuration_failure_status = 101;
inline constexpr std::string_view thread_start_failure = "unable to create thread with 8MiB stack";
inline constexpr std::size_t configuration_stack_bytes = 8U * 1024U * 1024U;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. Fails with
// thread_start_failure when the thread cannot start, or with "building the configuration
// failed: {cause}" when building throws.
std::expected<std::shared_ptr<const CompiledConfig>, std::string> build_on_configuration_thread(
    const std::function<CompiledConfig()>& build);

}  // namespace fl::config
