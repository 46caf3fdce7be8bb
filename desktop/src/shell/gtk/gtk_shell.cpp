#include "shell/gtk/gtk_shell.hpp"

#include "platform/detached_spawn.hpp"

#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/dev_service_web.hpp"
#include "shell/gtk/gtk_tray.hpp"
#include "shell/gtk/gtk_window.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>


namespace fl::shell::gtk {
namespace {

constexpr double kMemoryPollSeconds = 300;

}  // namespace

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(
    ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config) {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("Could not open a display for the windows");
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(builder), std::move(config)));
}

GtkShell::GtkShell(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config)
    : ShellCore(std::move(builder), std::move(config)) {
    // The web processes measure their own memory against their limit every 30 s by default, and
    // each look costs a large page's process tens of milliseconds: most of an idle app's CPU.
    // Our own pages do not grow towards the limit between two looks a few minutes apart.
    auto* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    register_app_scheme(context, this->config().web_assets);
    route_web_views_to_dev_service(context);
    context_ = context;
}

GtkShell::~GtkShell() {
    std::vector<std::shared_ptr<Window>> open;
    {
        std::lock_guard lock(mutex_);
        open = windows_;
    }
    for (auto& w : open) std::static_pointer_cast<GtkWebWindow>(w)->destroy();
    {
        // A watch that has not run dies with the shell: its source must not run on a dead one.
        std::vector<void*> watches;
        {
            std::lock_guard lock(mutex_);
            watches.swap(watches_);
        }
        for (void* source : watches) {
            g_source_destroy(static_cast<GSource*>(source));
            g_source_unref(static_cast<GSource*>(source));
        }
    }
    release_plugins();
    trays_.clear();
    {
        // Work still queued dies with the shell: its idle source must not run on a dead one.
        std::lock_guard lock(mutex_);
        if (drain_scheduled_ && drain_source_ != 0) g_source_remove(drain_source_);
        drain_scheduled_ = false;
        posted_.clear();
    }
    if (context_) g_object_unref(context_);
}

std::expected<std::shared_ptr<Window>, std::string> GtkShell::create_window(WindowOptions options) {
    if (options.label.empty()) return std::unexpected("a window needs a label");
    if (window(options.label)) return std::unexpected(fmt::format("a window labelled {} already exists", options.label));
    auto made = std::make_shared<GtkWebWindow>(*this, std::move(options));
    made->build();
    std::lock_guard lock(mutex_);
    windows_.push_back(made);
    return made;
}

std::shared_ptr<Window> GtkShell::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkShell::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

void GtkShell::forget(const std::string& label) {
    page_changed(label);
    std::shared_ptr<Window> doomed;  // released outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end(); ++it)
        if ((*it)->label() == label) {
            doomed = *it;
            windows_.erase(it);
            break;
        }
}

std::vector<Monitor> GtkShell::monitors() const {
    std::vector<Monitor> out;
    auto* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        auto* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        const char* model = gdk_monitor_get_model(monitor);
        out.push_back({model ? model : fmt::format("monitor-{}", i), {area.x * scale, area.y * scale},
                       {area.width * scale, area.height * scale}, static_cast<double>(scale),
                       gdk_monitor_is_primary(monitor) != FALSE});
    }
    return out;
}

std::optional<Monitor> GtkShell::primary_monitor() const {
    auto all = monitors();
    for (const auto& m : all)
        if (m.primary) return m;
    if (all.empty()) return std::nullopt;
    return all.front();  // X servers without a primary output
}

std::expected<std::shared_ptr<Tray>, std::string> GtkShell::create_tray(TrayOptions options) {
    if (tray(options.id)) return std::unexpected(fmt::format("a tray icon {} already exists", options.id));
    if (options.rgba.empty()) {
        auto icon = config().default_window_icon;
        if (icon.empty()) return std::unexpected("app icon missing");
        options.rgba.assign(icon.begin(), icon.end());
        options.edge = 32;
    }
    auto made = make_status_icon(std::move(options));
    if (!made) return std::unexpected(made.error());
    std::lock_guard lock(mutex_);
    trays_.push_back(*made);
    return *made;
}

std::shared_ptr<Tray> GtkShell::tray(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : trays_)
        if (t->id() == id) return t;
    return nullptr;
}

void GtkShell::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    // One idle source drains the queue, so work runs in the order it was posted.
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->drain_posted();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

bool GtkShell::when_readable(int fd, std::chrono::milliseconds limit, std::function<void(bool)> then) {
    struct Watch {
        GtkShell* shell;
        std::function<void(bool)> then;
    };
    GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
    // The ready time dispatches the source without an event: that is the time limit.
    g_source_set_ready_time(source, g_get_monotonic_time() + std::chrono::microseconds(limit).count());
    const GUnixFDSourceFunc dispatch = +[](gint, GIOCondition condition, gpointer data) -> gboolean {
        auto& watch = *static_cast<Watch*>(data);
        watch.shell->forget_watch(g_main_current_source());
        // A hang-up or an error is news for the reader too: it reads the end or the failure.
        watch.then(condition != 0);
        return G_SOURCE_REMOVE;
    };
    // GLib calls a unix fd source's callback by its own type, through the generic slot.
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(dispatch)), new Watch{this, std::move(then)},
                          +[](gpointer data) { delete static_cast<Watch*>(data); });
    {
        std::lock_guard lock(mutex_);
        watches_.push_back(source);
    }
    g_source_attach(source, nullptr);
    return true;
}

void GtkShell::forget_watch(void* source) {
    {
        std::lock_guard lock(mutex_);
        const auto found = std::ranges::find(watches_, source);
        if (found == watches_.end()) return;
        watches_.erase(found);
    }
    g_source_unref(static_cast<GSource*>(source));
}

void GtkShell::post_answer(std::function<void()> fn) {
    // An answer given on the main thread (a command that answers at once) with nothing
    // posted before it goes out now: the idle queue would only add a loop iteration to the
    // page's round trip. Off the main thread, or behind posted work, it queues as before.
    if (g_main_context_is_owner(g_main_context_default())) {
        std::unique_lock lock(mutex_);
        if (posted_.empty()) {
            lock.unlock();
            fn();
            return;
        }
    }
    post(std::move(fn));
}

void GtkShell::drain_posted() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                drain_scheduled_ = false;
                drain_source_ = 0;
                return;
            }
            next = std::move(posted_.front());
            posted_.pop_front();
        }
        next();
    }
}

void GtkShell::exit(int code) {
    post([this, code] {
        exit_code_ = code;
        if (in_loop_) gtk_main_quit();
    });
}

void GtkShell::restart() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (!platform::spawn_detached({self.string()}, platform::Streams::Inherited))
            std::fputs("[shell] could not start a new copy of the program\n", stderr);
    }
    exit(0);
}

int GtkShell::run() {
    in_loop_ = true;
    if (!exit_code_) gtk_main();
    in_loop_ = false;
    return exit_code_.value_or(0);
}

bool GtkShell::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A ticking source bounds each blocking iteration, so `done` is looked at at least every
    // 10 ms while events are handled as soon as they come.
    const guint tick = g_timeout_add(10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            held = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return held;
}

std::expected<int, std::string> run(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config) {
    auto shell = GtkShell::create(std::move(builder), std::move(config));
    if (!shell) return std::unexpected(shell.error());
    if (auto started = (*shell)->start(); !started) return std::unexpected(started.error());
    return (*shell)->run();
}

}  // namespace fl::shell::gtk
