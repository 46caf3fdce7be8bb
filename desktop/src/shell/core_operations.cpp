/*
 * Answers the calls a page makes to the shell's built-in families. handle_core_operation takes the
 * text before the first dot as the family, returns false for names outside core_families, then
 * looks the full name up in one static table; path operations and names without an entry are dealt
 * with only after that lookup misses. Handlers keep no state of their own: they read arguments
 * from the Invocation, act on ShellCore or a Window, and answer through call.responder. Each path
 * through a handler answers once, and a new handler has to do the same.
 */
#include "shell/core_operations.hpp"

#include "shell/args.hpp"
#include "shell/page_protocol.hpp"
#include "shell/shell_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fl::shell {
namespace {

using Handler = void (*)(ShellCore&, Invocation&);

void unsupported(Invocation& call) {
    call.responder.fail(fmt::format("{} is not supported on this platform", call.command));
}

// The page's own window unless it names another one.
std::shared_ptr<Window> target_window(ShellCore& shell, const Invocation& call) {
    // Two levels are unwrapped: the read may have failed, or the argument may be absent. Either
    // way the caller's own window is used, while a label that names no window gives null.
    auto label = optional_arg<std::string>(call, "label");
    return shell.window(label && *label ? **label : call.caller.window_label);
}

// Answers only when the window is missing; otherwise fn must answer. The local shared_ptr keeps
// the Window alive until fn returns, which matters for window.close, where the shell may drop its
// own reference before the reply is sent.
template <typename Fn>
void with_window(ShellCore& shell, Invocation& call, Fn fn) {
    auto window = target_window(shell, call);
    if (!window) return call.responder.fail("window not found");
    fn(*window);
}

// Each inner pair starts with a string, so nlohmann::json builds objects here and not arrays.
Json monitor_json(const Monitor& m) {
    return {{"name", m.name},
            {"position", {{"x", m.position.x}, {"y", m.position.y}}},
            {"size", {{"width", m.size.width}, {"height", m.size.height}}},
            {"scaleFactor", m.scale}};
}

// The listener is filed under the caller's own window label, so a page cannot register on behalf
// of another window. The page picks the handler number and gets it back as the reply, to pass as
// "id" to event.unlisten.
void event_listen(ShellCore& shell, Invocation& call) {
    auto event = required_arg<std::string>(call, "event");
    if (!event) return call.responder.fail(event.error());
    auto handler = required_arg<std::uint64_t>(call, "handler");
    if (!handler) return call.responder.fail(handler.error());
    auto target = optional_arg<std::string>(call, "target");
    if (!target) return call.responder.fail(target.error());
    shell.events().listen(call.caller.window_label, *handler, *event, *target);
    call.responder.ok(*handler);
}

// Searches only the caller's window, and a number that is not registered still answers ok.
void event_unlisten(ShellCore& shell, Invocation& call) {
    auto handler = required_arg<std::uint64_t>(call, "id");
    if (!handler) return call.responder.fail(handler.error());
    shell.events().unlisten(call.caller.window_label, *handler);
    call.responder.ok();
}

void event_emit(ShellCore& shell, Invocation& call) {
    auto event = required_arg<std::string>(call, "event");
    if (!event) return call.responder.fail(event.error());
    auto payload = optional_arg<Json>(call, "payload");
    // A missing payload is passed on as JSON null rather than failing the call.
    shell.emit(*event, payload && *payload ? **payload : Json(nullptr));
    call.responder.ok();
}

void event_emit_to(ShellCore& shell, Invocation& call) {
    auto target = required_arg<std::string>(call, "target");
    if (!target) return call.responder.fail(target.error());
    auto event = required_arg<std::string>(call, "event");
    if (!event) return call.responder.fail(event.error());
    auto payload = optional_arg<Json>(call, "payload");
    shell.emit_to(*target, *event, payload && *payload ? **payload : Json(nullptr));
    call.responder.ok();
}

void app_set_theme(ShellCore& shell, Invocation& call) {
    auto theme = optional_arg<std::string>(call, "theme");
    if (!theme) return call.responder.fail(theme.error());
    // An absent theme becomes an empty string, which passes the check and reaches set_theme as it
    // is; window.theme reports an empty theme as "light". The match is exact, so "Dark" fails with
    // "unknown theme Dark".
    const std::string value = theme->value_or("");
    if (!value.empty() && value != "dark" && value != "light")
        return call.responder.fail(fmt::format("unknown theme {}", value));
    shell.set_theme(value);
    call.responder.ok();
}

// Both numbers are read before the window is looked up, so a bad argument is reported ahead of
// "window not found".
void window_set_size(ShellCore& shell, Invocation& call) {
    auto width = required_arg<std::uint32_t>(call, "width");
    if (!width) return call.responder.fail(width.error());
    auto height = required_arg<std::uint32_t>(call, "height");
    if (!height) return call.responder.fail(height.error());
    with_window(shell, call, [&](Window& w) {
        w.set_size({static_cast<int>(*width), static_cast<int>(*height)});
        call.responder.ok();
    });
}

void window_set_background(ShellCore& shell, Invocation& call) {
    auto rgba = required_arg<Json>(call, "color");
    if (!rgba) return call.responder.fail(rgba.error());
    if (!rgba->is_array() || rgba->size() < 3) return call.responder.fail("color must be [red, green, blue, alpha]");
    // Caps before narrowing to a byte, since a plain cast would turn 300 into 44. An absent alpha,
    // a negative number or a fraction counts as 255, so [300, 0, -5] becomes 255, 0, 255 with
    // alpha 255.
    auto part = [&](std::size_t i) {
        return static_cast<std::uint8_t>(i < rgba->size() && (*rgba)[i].is_number_unsigned()
                                             ? std::min<std::uint64_t>((*rgba)[i].get<std::uint64_t>(), 255)
                                             : 255);
    };
    with_window(shell, call, [&](Window& w) {
        w.set_background({part(0), part(1), part(2), part(3)});
        call.responder.ok();
    });
}

void window_list(ShellCore& shell, Invocation& call) {
    // Starts as an array so that a shell without windows answers [] and not null.
    // webview.get_all_webviews shares this handler and so returns window labels too.
    Json labels = Json::array();
    for (const auto& w : shell.windows()) labels.push_back(w->label());
    call.responder.ok(labels);
}

// Here "label" names the window to be made and is required; in the operations that use with_window
// it picks an existing one and may be left out.
void window_create(ShellCore& shell, Invocation& call) {
    auto label = required_arg<std::string>(call, "label");
    if (!label) return call.responder.fail(label.error());
    auto url = optional_arg<std::string>(call, "url");
    if (!url) return call.responder.fail(url.error());
    auto title = optional_arg<std::string>(call, "title");
    WindowOptions options;
    options.label = *label;
    // Stored unresolved, but the policy below judges the resolved form, so a relative "index.html"
    // and a full URL go through the same test.
    options.address = url->value_or("index.html");
    // A page opens windows of the app only; its links go through the navigation policy.
    if (decide_navigation(NavigationPolicy::AppOnly, resolve_address(options.address)) != NavigationDecision::Load)
        return call.responder.fail("Only pages of the app open in a window");
    // Unlike label and url, a title that cannot be read does not fail the call; the product name
    // is used as it is for an absent one.
    options.title = title && *title ? **title : std::string(shell.config().product_name);
    // The shell may still refuse, as FakeShell does for a label already in use, and its message
    // goes back to the page.
    auto made = shell.create_window(std::move(options));
    if (!made) return call.responder.fail(made.error());
    call.responder.ok();
}

// Works on the text of the path: apart from the working directory for resolve, nothing is looked
// up on disk, so links are not followed and the file need not exist.
void path_op(Invocation& call, std::string_view op) {
    namespace fs = std::filesystem;
    if (op == "join" || op == "resolve") {
        auto parts = required_arg<std::vector<std::string>>(call, "paths");
        if (!parts) return call.responder.fail(parts.error());
        // Appending an absolute part with /= discards what came before, so on Linux "/a", "b",
        // "/c" gives "/c", while "a", "../b" joins to "a/../b" and normalises to "b". An empty
        // list gives an empty string for join and the working directory for resolve.
        fs::path out = op == "resolve" ? fs::current_path() : fs::path();
        for (const auto& p : *parts) out /= p;
        return call.responder.ok(out.lexically_normal().string());
    }
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    const fs::path p(*path);
    if (op == "normalize") return call.responder.ok(p.lexically_normal().string());
    // A trailing slash counts as an empty last name: for "a/b/" dirname gives "a/b" and basename
    // gives "", while for "a/b" they give "a" and "b".
    if (op == "dirname") return call.responder.ok(p.parent_path().string());
    // extension() keeps its dot, so substr(1) drops it and "x.tar.gz" gives "gz". The test comes
    // first because substr(1) throws on an empty string; a name like ".profile" has no extension.
    if (op == "extname") return call.responder.ok(p.has_extension() ? p.extension().string().substr(1) : "");
    if (op == "basename") return call.responder.ok(p.filename().string());
    if (op == "is_absolute") return call.responder.ok(p.is_absolute());
    unsupported(call);
}

// Built on the first call and shared from then on. Handler is a plain function pointer, so the
// lambdas must capture nothing and take what they need from ShellCore and the call.
const std::map<std::string, Handler, std::less<>>& handlers() {
    static const std::map<std::string, Handler, std::less<>> table = {
        {"event.listen", event_listen},
        {"event.unlisten", event_unlisten},
        {"event.emit", event_emit},
        {"event.emit_to", event_emit_to},
        {"app.version", [](ShellCore& s, Invocation& c) { c.responder.ok(std::string(s.config().version)); }},
        {"app.name", [](ShellCore& s, Invocation& c) { c.responder.ok(std::string(s.config().product_name)); }},
        {"app.identifier", [](ShellCore& s, Invocation& c) { c.responder.ok(std::string(s.config().identifier)); }},
        {"app.shell_version", [](ShellCore&, Invocation& c) { c.responder.ok("1.0.0"); }},
        {"app.bundle_type", [](ShellCore&, Invocation& c) { c.responder.ok(nullptr); }},
        {"app.supports_multiple_windows", [](ShellCore&, Invocation& c) { c.responder.ok(true); }},
        {"app.register_listener", [](ShellCore&, Invocation& c) { c.responder.ok(); }},
        {"app.remove_listener", [](ShellCore&, Invocation& c) { c.responder.ok(); }},
        {"app.set_theme", app_set_theme},
        {"window.get_all_windows", window_list},
        {"window.create", window_create},
        {"window.set_size", window_set_size},
        {"window.set_background_color", window_set_background},
        {"window.scale_factor",
         [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { c.responder.ok(w.scale_factor()); }); }},
        {"window.inner_size",
         [](ShellCore& s, Invocation& c) {
             with_window(s, c, [&](Window& w) {
                 auto size = w.inner_size();
                 c.responder.ok(Json{{"width", size.width}, {"height", size.height}});
             });
         }},
        {"window.is_maximized",
         [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { c.responder.ok(w.is_maximized()); }); }},
        {"window.is_visible",
         [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { c.responder.ok(w.is_visible()); }); }},
        {"window.is_focused",
         [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { c.responder.ok(w.is_focused()); }); }},
        {"window.title",
         [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { c.responder.ok(w.title()); }); }},
        {"window.current_monitor",
         [](ShellCore& s, Invocation& c) {
             with_window(s, c, [&](Window& w) {
                 auto m = w.current_monitor();
                 // Having no monitor is a valid answer, null, whereas a missing window fails the
                 // call.
                 c.responder.ok(m ? monitor_json(*m) : Json(nullptr));
             });
         }},
        {"window.primary_monitor",
         [](ShellCore& s, Invocation& c) {
             auto m = s.primary_monitor();
             c.responder.ok(m ? monitor_json(*m) : Json(nullptr));
         }},
        {"window.available_monitors",
         [](ShellCore& s, Invocation& c) {
             Json out = Json::array();
             for (const auto& m : s.monitors()) out.push_back(monitor_json(m));
             c.responder.ok(out);
         }},
        {"window.theme", [](ShellCore& s, Invocation& c) { c.responder.ok(s.theme().empty() ? "light" : s.theme()); }},
        {"window.show", [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { w.show(); c.responder.ok(); }); }},
        {"window.hide", [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { w.hide(); c.responder.ok(); }); }},
        {"window.close", [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { w.close(); c.responder.ok(); }); }},
        {"window.set_focus", [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { w.focus(); c.responder.ok(); }); }},
        {"window.unmaximize",
         [](ShellCore& s, Invocation& c) { with_window(s, c, [&](Window& w) { w.unmaximize(); c.responder.ok(); }); }},
        {"webview.get_all_webviews", window_list},
        {"resources.close",
         [](ShellCore& s, Invocation& c) {
             auto rid = required_arg<std::uint32_t>(c, "rid");
             if (!rid) return c.responder.fail(rid.error());
             s.resources().close(*rid);
             c.responder.ok();
         }},
    };
    return table;
}

// image, menu and tray have no table entries; listing them here makes their calls fail as
// unsupported instead of being handed back as unhandled.
constexpr std::string_view core_families[] = {"event", "app", "window", "webview", "path",
                                              "resources", "image", "menu", "tray"};

}  // namespace

// True means the call was taken, even if the answer was a failure, so the caller must not answer
// it again; false leaves the responder unused.
bool handle_core_operation(ShellCore& shell, Invocation& call) {
    // Without a dot, find gives npos and substr keeps the whole command, so "window" is its own
    // family. For a bare "path", dot + 1 wraps to 0 below and the operation passed on is "path",
    // which no branch of path_op matches.
    const auto dot = call.command.find('.');
    const auto family = std::string_view(call.command).substr(0, dot);
    if (std::find(std::begin(core_families), std::end(core_families), family) == std::end(core_families)) return false;
    if (auto it = handlers().find(call.command); it != handlers().end()) {
        it->second(shell, call);
    } else if (family == "path") {
        // The text after the dot selects the operation, so "path.join" arrives as "join".
        path_op(call, std::string_view(call.command).substr(dot + 1));
    } else {
        unsupported(call);
    }
    return true;
}

}  // namespace fl::shell
