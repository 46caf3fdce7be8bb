#pragma once
// The webview shell as the back end sees it: windows hosting the web interface, monitors, the
// tray icon, events to pages, managed state, main-thread posting, exit and restart.
//
// Threads: every Window and Tray operation, and create_window / create_tray, run on the main
// thread (the one running the loop). emit, emit_to and post may be called from any thread.
//
// How later code plugs in:
//   - Application commands: install one handler with ShellBuilder::command_handler; it gets
//     every call that passed the grant check (see invocation.hpp) and reads arguments with
//     required_arg / optional_arg (args.hpp).
//   - Plug-in operations: derive from Plugin (plugin.hpp) and register it with
//     ShellBuilder::plugin, in the order dialog, http, notification, process, store, updater.
//     A page calls "{plugin}.{operation}"; an operation the plug-in does not handle fails as
//     "Command {name} not found".
//   - Managed state: state().manage<T>(…) in the setup hook, state().get<T>() anywhere.
//   - Running it: gtk::run(builder, config) (shell/gtk/gtk_shell.hpp) in the program;
//     fake::FakeShell (shell/fake/fake_shell.hpp) in tests, which drive pages and events.
#include "config/compiled_config.hpp"
#include "shell/managed_state.hpp"
#include "shell/navigation.hpp"
#include "shell/resources.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::shell {

using Json = nlohmann::json;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};
struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};
struct Rgba {
    std::uint8_t red = 255, green = 255, blue = 255, alpha = 255;
    bool operator==(const Rgba&) const = default;
};

struct Monitor {
    std::string name;
    Point position;  // physical pixels
    Size size;       // physical pixels
    double scale = 1.0;
    bool primary = false;
};

enum class WindowEvent { Focused, FocusLost, CloseRequested, Destroyed };
// Committed: the page's address is final (after redirects) and its document is the one shown.
enum class PageLoad { Started, Committed, Finished };
enum class NewWindowAnswer { Allow, Deny };

// The address "index.html" (or any relative path) names a page of the embedded web interface;
// "about:blank" and absolute URLs load as they are.
struct WindowOptions {
    std::string label;
    std::string address = "index.html";
    std::string title;
    Size inner_size{800, 600};   // logical
    std::optional<Size> min_size;  // logical
    std::optional<Point> position;  // logical; none with centred = false lets the system choose
    bool centred = false;
    bool visible = true;
    bool focused = true;
    bool resizable = true;
    bool maximizable = true;
    bool decorations = true;
    bool always_on_top = false;
    std::optional<std::size_t> fullscreen_monitor;  // index into Shell::monitors()
    std::optional<Rgba> background;                 // window and web view alike
    std::optional<std::string> user_agent;
    std::vector<std::string> start_scripts;  // run at document start, main frame only
    // What a page may navigate its window to; the back end's own navigate() is not checked.
    NavigationPolicy navigation = NavigationPolicy::AppOnly;
    std::function<NewWindowAnswer(const std::string& url)> on_new_window;  // none: refused
    std::function<void(const std::string& url, PageLoad stage)> on_page_load;
    std::function<void(WindowEvent)> on_window_event;
};

// A window and its web view. Handles outlive the native window: after Destroyed every
// operation does nothing and reads answer defaults.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void unminimize() = 0;
    virtual void close() = 0;  // as if the user closed it: CloseRequested, then Destroyed
    virtual bool is_visible() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_maximized() const = 0;
    virtual double scale_factor() const = 0;
    virtual Size inner_size() const = 0;  // physical pixels
    virtual void set_size(Size logical) = 0;
    virtual void unmaximize() = 0;
    virtual void set_position(Point physical) = 0;
    virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_background(Rgba colour) = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;
    virtual void navigate(const std::string& address) = 0;
    virtual std::string url() const = 0;
    // Runs a script in the page's main world; its result is dropped.
    virtual void evaluate(const std::string& script) = 0;
    // Runs `script` as the body of an async function; `done` gets its awaited return value as
    // JSON (null for undefined) or the script's error, on the main thread.
    virtual void evaluate_with_result(const std::string& script,
                                      std::function<void(std::expected<Json, std::string>)> done) = 0;
};

struct TrayMenuItem {
    std::string id;  // empty: a separator
    std::string text;
    bool enabled = true;
};

enum class TrayClick { Left, Right };

struct TrayOptions {
    std::string id;
    std::vector<std::uint8_t> rgba;  // square image, 4 bytes a pixel; empty: the default icon
    int edge = 32;
    std::string tooltip;
    bool template_image = false;
    bool menu_on_left_click = false;
    std::vector<TrayMenuItem> menu;
    std::function<void(const std::string& item_id)> on_menu;
    std::function<void(TrayClick, Rect icon_rect)> on_click;  // icon_rect in physical pixels
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual const std::string& id() const = 0;
    virtual void set_menu(std::vector<TrayMenuItem> items) = 0;
    virtual void set_tooltip(const std::string& text) = 0;
    virtual void set_image(std::vector<std::uint8_t> rgba, int edge) = 0;
    virtual std::optional<Rect> rect() const = 0;
};

class Shell {
public:
    virtual ~Shell() = default;

    virtual std::expected<std::shared_ptr<Window>, std::string> create_window(WindowOptions options) = 0;
    virtual std::shared_ptr<Window> window(std::string_view label) const = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() const = 0;

    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;

    virtual std::expected<std::shared_ptr<Tray>, std::string> create_tray(TrayOptions options) = 0;
    virtual std::shared_ptr<Tray> tray(std::string_view id) const = 0;

    // To every listener of `event` in every window / to the listeners of one window.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;

    // Runs fn on the main thread, after the work posted before it.
    virtual void post(std::function<void()> fn) = 0;
    // Calls `then` once on the main thread, with true when fd has bytes to read, or with false
    // once `limit` has passed without. A shell whose loop does not watch sockets returns false
    // and drops `then`: the caller then waits on a thread of its own.
    virtual bool when_readable(int fd, std::chrono::milliseconds limit, std::function<void(bool readable)> then) {
        (void)fd, (void)limit, (void)then;
        return false;
    }

    // Ends the loop; run returns `code`.
    virtual void exit(int code) = 0;
    // Starts a new copy of the program, then ends this one with status 0. A caller holding the
    // single-instance lock releases it first, or the new copy finds it taken.
    virtual void restart() = 0;

    virtual ManagedState& state() = 0;
    // Shell-side objects pages hold by number (released by "resources.close").
    virtual Resources& resources() = 0;
    virtual const config::CompiledConfig& config() const = 0;
};

}  // namespace fl::shell
