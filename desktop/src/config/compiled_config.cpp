/*
 * Assembles the read-only configuration record from compiled-in values, a drawn icon and the web
 * assets handed in. The builder can be run on a helper thread with a larger stack; the caller
 * blocks until it ends and receives either a shared const record or an error text.
 */
#include "config/compiled_config.hpp"

#include "fl/settings.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <array>
#include <exception>

namespace fl::config {
namespace {

constexpr int icon_edge = 32;

// The application's mark: a rounded teal square with a white wave across it. Drawn once; the
// same pixels serve as window icon and tray fallback.
std::array<std::uint8_t, icon_edge * icon_edge * 4> draw_icon() {
    std::array<std::uint8_t, icon_edge * icon_edge * 4> pixels{};
    for (int y = 0; y < icon_edge; ++y) {
        for (int x = 0; x < icon_edge; ++x) {
            // dx and dy measure how far a pixel lies beyond the 6 to 25 range, which rounds the
            // corners with radius 6. At (0, 16) the sum is 36, so it is inside; at (0, 0) it is
            // 72, so it is outside.
            const int dx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
            const int dy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
            const bool inside = dx * dx + dy * dy <= 36;
            // Over eight columns the row runs 14, 15, 16, 17, 18, 17, 16, 15, then repeats. The
            // stroke test draws two such bands, each two pixels thick, six rows apart.
            const int wave = 16 + ((x / 4) % 2 == 0 ? (x % 4) - 2 : 2 - (x % 4));
            const bool stroke = inside && (y == wave || y == wave + 1 || y == wave + 6 || y == wave + 7);
            const auto at = static_cast<std::size_t>((y * icon_edge + x) * 4);
            // Skipped pixels keep their initial zeros and so are fully transparent.
            if (!inside) continue;
            pixels[at] = stroke ? 255 : 20;
            pixels[at + 1] = stroke ? 255 : 128;
            pixels[at + 2] = stroke ? 255 : 140;
            pixels[at + 3] = 255;
        }
    }
    return pixels;
}

nlohmann::json plugin_configuration() {
    nlohmann::json plugins = nlohmann::json::object();
    plugins["updater"] = {
        {"endpoints", nlohmann::json::array({std::string(fl::settings::update_endpoint)})},
        {"pubkey", std::string(fl::settings::update_public_key)},
    };
    return plugins;
}

FetchScope fetch_scope() {
    FetchScope scope;
    for (std::string_view pattern : fl::settings::fetch_scope) scope.allow.emplace_back(pattern);
    return scope;
}

// Lives on the waiting caller's stack. The thread writes result or failure, and the caller reads
// them only after the join, so no lock is needed.
struct ThreadJob {
    const std::function<CompiledConfig()>* build;
    std::shared_ptr<const CompiledConfig> result;
    std::string failure;
};

// An exception leaving a thread's start function would end the process, so each one becomes a
// failure text here.
void* run_job(void* raw) {
    auto* job = static_cast<ThreadJob*>(raw);
    try {
        job->result = std::make_shared<const CompiledConfig>((*job->build)());
    } catch (const std::exception& e) {
        job->failure = fmt::format("building the configuration failed: {}", e.what());
    } catch (...) {
        job->failure = "building the configuration failed";
    }
    return nullptr;
}

}  // namespace

std::span<const std::uint8_t> default_window_icon() {
    // The returned span points into this static array, so it stays valid after the call.
    static const auto icon = draw_icon();
    return icon;
}

CompiledConfig build_compiled_config(std::span<const EmbeddedFile> web_assets) {
    // web_assets is kept as a span, so the files it refers to must outlive the record.
    CompiledConfig config{
        .product_name = product_name,
        .version = version_text,
        .identifier = identifier,
        .package = package_info,
        .bundle = bundle_settings,
        .plugins = plugin_configuration(),
        .default_window_icon = default_window_icon(),
        .web_assets = web_assets,
        .page_scripts = page_scripts(),
        .permissions = build_permission_set(),
        .scopes = {fetch_scope()},
    };
    return config;
}

std::expected<std::shared_ptr<const CompiledConfig>, std::string> build_on_configuration_thread(
    const std::function<CompiledConfig()>& build) {
    ThreadJob job{&build, nullptr, {}};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return std::unexpected(std::string(thread_start_failure));
    pthread_t thread;
    // The thread is created only once the stack size has been accepted. The attributes can be
    // destroyed either way, as a running thread no longer needs them.
    const bool started = pthread_attr_setstacksize(&attributes, configuration_stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return std::unexpected(std::string(thread_start_failure));
    pthread_join(thread, nullptr);
    // A null result means that build threw, and failure then holds the reason.
    if (!job.result) return std::unexpected(job.failure);
    return job.result;
}

}  // namespace fl::config
