/*
 * Drives one native window and the web view inside it, and carries messages between the page and
 * the shell. Construction just stores options and a page token; build() then creates the view, the
 * window and the signal handlers, and starts the first load last. Handlers hold weak handles and
 * lock them for the length of a call. Page messages go to the shell and come back through the
 * message's own reply, while navigations are checked in on_navigation(). When GTK destroys the
 * window, the widget pointers become null, and later calls on the handle do nothing or return
 * defaults.
 */
#include "shell/gtk/gtk_window.hpp"

#include "shell/gtk/file_drop.hpp"
#include "shell/page_protocol.hpp"

#include <fmt/format.h>

#include <string_view>

namespace fl::shell::gtk {
namespace {

using Weak = std::weak_ptr<GtkWebWindow>;

// Runs `fn` if the window object still exists. The locked handle is held until `fn` returns, so a
// callback that drops the other handles cannot delete the window in the middle of its own method.
template <typename Fn>
void with(gpointer data, Fn fn) {
    if (auto self = static_cast<Weak*>(data)->lock()) fn(*self);
}

// GLib calls this when a signal connection goes away, which frees the weak handle allocated for
// that connection.
void free_weak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }

// GDK wants channels from 0 to 1: 255 becomes 1.0 and 128 about 0.502.
GdkRGBA to_gdk(Rgba c) {
    return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
}

}  // namespace

// Creates no widgets: weak_from_this() gives an empty handle until a shared pointer owns the
// object, and handlers connected here would silently do nothing.
GtkWebWindow::GtkWebWindow(GtkShell& shell, WindowOptions options)
    : shell_(shell), options_(std::move(options)), token_(new_page_token()) {}

GtkWebWindow::~GtkWebWindow() {
    // Releases our own reference to the style provider. The native window is not closed here; that
    // is the work of close() and destroy().
    if (css_) g_object_unref(css_);
}

void GtkWebWindow::install_scripts(WebKitUserContentManager* content) {
    // The page API and its secret go to our own pages only, top frame only.
    const std::string app_pattern = fmt::format("{}/*", app_origin);
    // The list ends with a null. The start scripts below pass no list at all, so they run in the
    // top frame whatever address is loaded.
    const gchar* allow[] = {app_pattern.c_str(), nullptr};
    const auto bootstrap = page_bootstrap(shell_.config().page_scripts, options_.label, token_);
    auto* core = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, core);
    // The content manager holds its own reference to the script, so ours can go.
    webkit_user_script_unref(core);
    for (const auto& source : options_.start_scripts) {
        auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    // Each post is answered on its own reply: the page's promise settles without a script.
    const std::string handler(message_handler_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
    // The handler name is the signal's detail, so messages posted to other handlers do not arrive
    // here.
    g_signal_connect_data(content, ("script-message-with-reply-received::" + handler).c_str(),
                          G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer data) -> gboolean {
                              // FALSE reports the message as not handled. The bridge speaks text,
                              // and a number or object is not converted.
                              if (!jsc_value_is_string(value)) return FALSE;
                              gchar* text = jsc_value_to_string(value);
                              std::string raw(text);
                              g_free(text);
                              // The context comes from the value itself, because the answer has to
                              // be built in the same one.
                              with(data, [&](GtkWebWindow& w) { w.on_message(raw, jsc_value_get_context(value), reply); });
                              return TRUE;
                          }),
                          new Weak(weak_from_this()), free_weak, G_CONNECT_DEFAULT);
}

void GtkWebWindow::configure_settings() {
    auto* settings = webkit_web_view_get_settings(view_);
    if (options_.user_agent) webkit_settings_set_user_agent(settings, options_.user_agent->c_str());
    // Scripts cannot open windows without a user's action. Requests that still get through reach
    // the "create" handler, which makes no window.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Hidden windows (the status-bar popover) must keep their timers at full pace.
    auto* features = webkit_settings_get_all_features();
    // The throttling switches are reached through WebKit's feature list and matched by part of
    // their identifier, in two spellings. If no identifier matches, the settings stay as they are.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        const std::string_view id = webkit_feature_get_identifier(feature);
        if (id.find("TimerThrottling") != std::string_view::npos || id.find("TimersThrottling") != std::string_view::npos)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    // The features looked at above belong to this list, so it is released after the loop.
    webkit_feature_list_unref(features);
}

// Windows of the app's own pages share one web process, which costs a process's memory and idle
// work less for every such window; a window that may load outside pages (the sign-in pop-up)
// keeps a process of its own, apart from the pages holding the page API.
WebKitWebView* GtkWebWindow::shared_process_view() const {
    // Null tells build() to start from the shell's web context instead of another view.
    if (!app_pages_only()) return nullptr;
    for (const auto& other : shell_.windows()) {
        const auto* gtk = static_cast<const GtkWebWindow*>(other.get());
        // This window may already be in the shell's list, so it skips itself; a window whose
        // widgets are gone has a null view and cannot lend its process.
        if (gtk != this && gtk->app_pages_only() && gtk->view()) return gtk->view();
    }
    return nullptr;
}

// Must run once the object is owned by a shared pointer, since the handlers take weak handles from
// it. The order matters: the content manager is given to the view at creation, the window needs
// the view to hold, and the handlers must be in place before the first load.
void GtkWebWindow::build() {
    auto* content = webkit_user_content_manager_new();
    install_scripts(content);
    // The related view lends its web context and process; the content manager (and with it
    // the page bridge and its secret) and the settings stay this window's own.
    if (auto* related = shared_process_view())
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "user-content-manager", content, nullptr));
    else
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(),
                                             "user-content-manager", content, nullptr));
    // The view keeps its own reference to the content manager.
    g_object_unref(content);
    configure_settings();
    make_native_window();
    connect_signals();
    // Files dragged in from outside go to our pages as events; a window that may show outside
    // pages leaves drags to them.
    if (app_pages_only())
        attach_file_drop_target(view_, [&shell = shell_, label = options_.label](FileDragStep step, const std::vector<std::string>& paths,
                                                                                 int x, int y) {
            shell.emit_to(label, std::string(window_file_drag_event), window_file_drag_payload(step, paths, x, y));
        });

    // Showing a window does not show its child, so the view is made visible even when the window
    // starts hidden; a later show() would otherwise bring up an empty window.
    gtk_widget_show(GTK_WIDGET(view_));
    // Asked for before the window is shown, so that it first appears full screen.
    if (options_.fullscreen_monitor)
        gtk_window_fullscreen_on_monitor(GTK_WINDOW(window_), gtk_widget_get_screen(window_),
                                         static_cast<gint>(*options_.fullscreen_monitor));
    if (options_.visible) gtk_widget_show(window_);
    // Comes last so that the first load already passes through the policy and load handlers.
    navigate(options_.address);
}

void GtkWebWindow::make_native_window() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.inner_size.width, options_.inner_size.height);
    if (!options_.resizable) {
        // GTK sizes a non-resizable window to its child's natural size, which for a web view
        // is its page's height: the window keeps the size it was given instead.
        GdkGeometry hints{};
        // Equal minimum and maximum sizes pin the window: 400 by 300 in both leaves no other size
        // to take.
        hints.min_width = hints.max_width = options_.inner_size.width;
        hints.min_height = hints.max_height = options_.inner_size.height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    } else if (options_.min_size) {
        GdkGeometry hints{};
        hints.min_width = options_.min_size->width;
        hints.min_height = options_.min_size->height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window_), options_.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window_), options_.always_on_top);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), options_.focused);
    if (options_.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (options_.position) gtk_window_move(GTK_WINDOW(window_), options_.position->x, options_.position->y);
    auto icon = shell_.config().default_window_icon;
    if (icon.size() == 32U * 32U * 4U) {
        auto* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
        g_object_unref(pixbuf);
    }
    // The window takes over the view's floating reference, so destroying the window ends the view
    // too. view_ is a borrowed pointer and is cleared on "destroy".
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Needs both the window and the view, so it cannot move further up.
    if (options_.background) set_background(*options_.background);
}

void GtkWebWindow::connect_signals() {
    // A separate weak handle is allocated for each connection, because each one frees its own.
    auto connect = [&](gpointer instance, const char* signal, GCallback callback) {
        g_signal_connect_data(instance, signal, callback, new Weak(weak_from_this()), free_weak, G_CONNECT_DEFAULT);
    };
    connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                with(data, [&](GtkWebWindow& w) { w.on_load(event); });
            }));
    connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                with(data, [&](GtkWebWindow& w) {
                    auto* request = webkit_navigation_action_get_request(action);
                    const char* uri = request ? webkit_uri_request_get_uri(request) : "";
                    // The listener learns the address, but its result is dropped: whatever it
                    // returns, no window is made here.
                    if (w.options_.on_new_window) (void)w.options_.on_new_window(uri ? uri : "");
                });
                return nullptr;  // no page opens windows of its own: the main window stays the only one
            }));
    connect(view_, "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                // Other decisions, such as those about responses, are left to WebKit's default
                // handling.
                if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                auto* request = webkit_navigation_action_get_request(action);
                const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
                // Starts as refused, so a navigation that arrives after the window object has gone
                // is ignored rather than loaded.
                bool allowed = false;
                with(data, [&](GtkWebWindow& w) { allowed = w.on_navigation(uri ? uri : ""); });
                if (allowed) webkit_policy_decision_use(decision);
                else webkit_policy_decision_ignore(decision);
                // TRUE says the decision is made; WebKit must not apply its default on top.
                return TRUE;
            }));
    connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                with(data, [](GtkWebWindow& w) { w.focused_ = true; w.on_window_event(WindowEvent::Focused); });
                // FALSE lets GTK go on with its own focus handling after ours.
                return FALSE;
            }));
    connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                with(data, [](GtkWebWindow& w) { w.focused_ = false; w.on_window_event(WindowEvent::FocusLost); });
                return FALSE;
            }));
    connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                with(data, [](GtkWebWindow& w) { w.on_window_event(WindowEvent::CloseRequested); });
                // The listener is told of the close but cannot stop it through this handler: FALSE
                // lets GTK destroy the window, which leads to the "destroy" handler below.
                return FALSE;
            }));
    connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                with(data, [](GtkWebWindow& w) {
                    // The pointers are cleared before anyone is told, so a listener that calls
                    // back into this window meets the null checks and not dying widgets. The shell
                    // forgets the window last, after the listener has heard of the end; the handle
                    // locked by with() keeps the object alive until then.
                    w.window_ = nullptr;
                    w.view_ = nullptr;
                    w.on_window_event(WindowEvent::Destroyed);
                    w.shell_.forget(w.options_.label);
                });
            }));
}

// Passes one page message to the shell, and sends its answer back on the reply that came with it.
// The answer may come after this method has returned.
void GtkWebWindow::on_message(const std::string& raw, JSCContext* context, WebKitScriptMessageReply* reply) {
    if (!view_) return;
    // The reply lives until the answer is given (or dropped: the page then sees no answer).
    struct Pending {
        // Takes a reference to both objects, as WebKit's own may end when the signal handler
        // returns. Copying is barred so that the destructor gives them back once.
        Pending(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ~Pending() {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        }
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };
    // Answers are built in the message's own context, held until the answer is given: a value
    // of another virtual machine handed to the reply corrupts WebKit's allocator.
    auto pending = std::make_shared<Pending>(reply, context);
    // The sender is described from this window's own label, address and token, not from anything
    // in the message. The callback captures no window, so it can run after the window has closed.
    shell_.handle_page_message({options_.label, url(), token_}, raw, [pending](const std::string& answer) {
        auto* value = jsc_value_new_string(pending->context, answer.c_str());

        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
    });
}

// Commit is the point where the new page replaces the old one, so the shell is told then, before
// the listener and even when there is no listener. Redirects are not passed on.
void GtkWebWindow::on_load(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) shell_.page_changed(options_.label);
    if (!options_.on_page_load) return;
    if (event == WEBKIT_LOAD_STARTED) options_.on_page_load(url(), PageLoad::Started);
    if (event == WEBKIT_LOAD_COMMITTED) options_.on_page_load(url(), PageLoad::Committed);
    if (event == WEBKIT_LOAD_FINISHED) options_.on_page_load(url(), PageLoad::Finished);
}

void GtkWebWindow::on_window_event(WindowEvent event) {
    if (options_.on_window_event) options_.on_window_event(event);
}

void GtkWebWindow::show() {
    if (window_) gtk_widget_show(window_);
}
void GtkWebWindow::hide() {
    if (window_) gtk_widget_hide(window_);
}
void GtkWebWindow::focus() {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
}
void GtkWebWindow::unminimize() {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}
// Acts like the user's close button: CloseRequested is sent first, and the window is destroyed
// after it.
void GtkWebWindow::close() {
    if (window_) gtk_window_close(GTK_WINDOW(window_));
}
// Skips CloseRequested and goes straight to the "destroy" handler, which clears the pointers.
void GtkWebWindow::destroy() {
    if (window_) gtk_widget_destroy(window_);
}
bool GtkWebWindow::is_visible() const { return window_ && gtk_widget_get_visible(window_); }
// Reads the flag kept by the two focus handlers. The window check matters because the flag is not
// reset when the window is destroyed.
bool GtkWebWindow::is_focused() const { return window_ && focused_; }
bool GtkWebWindow::is_maximized() const { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }
double GtkWebWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }

// Gives physical pixels, while GTK counts logical ones: 800 by 600 at scale 2 is reported as 1600
// by 1200. A closed window gives an empty size.
Size GtkWebWindow::inner_size() const {
    if (!window_) return {};
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    const int scale = gtk_widget_get_scale_factor(window_);
    return {width * scale, height * scale};
}

// Takes logical pixels, so a result of inner_size() must be divided by the scale before it is
// passed here.
void GtkWebWindow::set_size(Size logical) {
    if (window_) gtk_window_resize(GTK_WINDOW(window_), logical.width, logical.height);
}
void GtkWebWindow::unmaximize() {
    if (window_) gtk_window_unmaximize(GTK_WINDOW(window_));
}
void GtkWebWindow::set_position(Point physical) {
    if (!window_) return;
    const int scale = gtk_widget_get_scale_factor(window_);
    // GTK moves windows in logical pixels. The division drops the remainder: 301 at scale 2
    // becomes 150.
    gtk_window_move(GTK_WINDOW(window_), physical.x / scale, physical.y / scale);
}
std::string GtkWebWindow::title() const {
    const char* text = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    // GTK gives null for a window without a title, and a std::string cannot be built from null.
    return text ? text : "";
}
void GtkWebWindow::set_title(const std::string& title) {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

// Colours both layers: the web view behind its page, and the window behind the view.
void GtkWebWindow::set_background(Rgba colour) {
    if (!window_) return;
    const auto gdk = to_gdk(colour);
    webkit_web_view_set_background_color(view_, &gdk);
    // One provider serves the window's whole life. Loading new text replaces its earlier rules, so
    // repeated calls do not pile up styles.
    if (!css_) {
        css_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // CSS takes channels from 0 to 255 but alpha from 0 to 1, so an alpha of 128 is written as
    // 0.502. The doubled braces print as single ones.
    const auto css = fmt::format("window {{ background-color: rgba({},{},{},{:.3f}); }}", colour.red, colour.green,
                                 colour.blue, colour.alpha / 255.0);
    gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
    // A window that has not been realised has no GDK window to locate, so the primary monitor
    // stands in for it.
    if (!window_ || !gtk_widget_get_window(window_)) return shell_.primary_monitor();
    auto* display = gtk_widget_get_display(window_);
    auto* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
    for (const auto& m : shell_.monitors()) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // Matches by top-left corner after scaling GDK's logical origin: an origin of 1920,0 at
        // scale 2 is compared as 3840,0. If no monitor matches, the primary one is returned.
        if (m.position.x == area.x * m.scale && m.position.y == area.y * m.scale) return m;
    }
    return shell_.primary_monitor();
}

void GtkWebWindow::navigate(const std::string& address) {
    if (!view_) return;
    // Must be set before the load starts, because on_navigation() recognises our own request by
    // it. A second call replaces the address still waiting.
    own_load_ = resolve_address(address);
    webkit_web_view_load_uri(view_, own_load_.c_str());
}

bool GtkWebWindow::on_navigation(const std::string& uri) {
    // WebKit may report an address with a closing slash that was not in the request, so both forms
    // match. The pass is used up here: if the page itself later goes to the same address, the
    // policy decides.
    if (!own_load_.empty() && (uri == own_load_ || uri == own_load_ + "/")) {
        own_load_.clear();
        return true;
    }
    switch (decide_navigation(options_.navigation, uri)) {
        case NavigationDecision::Load: return true;
        // The link goes to the shell's opener, and the window stays on its present page.
        case NavigationDecision::OpenOutside: shell_.open_link(uri); return false;
        case NavigationDecision::Refuse: break;
    }
    // Just the scheme is logged, which keeps the path and query out of the output. An address
    // without a scheme is logged as "relative".
    const std::string_view scheme = std::string_view{uri}.substr(0, scheme_length(uri));
    fmt::print(stderr, "[shell] window {} refused a navigation to a {} address\n", options_.label,
               scheme.empty() ? std::string_view{"relative"} : scheme);
    return false;
}

std::string GtkWebWindow::url() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}

// Runs the script without waiting: with no callback, its result and its errors are dropped. Use
// evaluate_with_result() where they matter.
void GtkWebWindow::evaluate(const std::string& script) {
    if (view_)
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

void GtkWebWindow::evaluate_with_result(const std::string& script,
                                        std::function<void(std::expected<Json, std::string>)> done) {
    // A closed window answers at once, before this method returns; otherwise `done` runs later
    // from the main loop.
    if (!view_) return done(std::unexpected("the window is closed"));
    using Done = std::function<void(std::expected<Json, std::string>)>;
    webkit_web_view_call_async_javascript_function(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy made below, because the C callback can carry just a
            // pointer. It is then freed on the failure path as well as on success.
            std::unique_ptr<Done> callback(static_cast<Done*>(data));
            GError* error = nullptr;
            auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // No value means that the call failed, for example because the script threw; WebKit's
            // message becomes the error.
            if (!value) {
                std::string text = error ? error->message : "script failed";
                if (error) g_error_free(error);
                return (*callback)(std::unexpected(text));
            }
            // Stays null for an undefined result and for a value with no JSON form. The parse is
            // told not to throw, as an exception must not pass through GLib's C code.
            Json out = nullptr;
            if (!jsc_value_is_undefined(value)) {
                gchar* json = jsc_value_to_json(value, 0);
                if (json) out = Json::parse(json, nullptr, false);
                g_free(json);
            }
            g_object_unref(value);
            (*callback)(out);
        },
        new Done(std::move(done)));
}

}  // namespace fl::shell::gtk
