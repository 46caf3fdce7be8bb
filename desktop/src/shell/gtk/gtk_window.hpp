#pragma once
// One GTK window with its web view. Owned by GtkShell through a shared handle; the native
// widgets go away on Destroyed and the handle then does nothing.
#include "shell/gtk/gtk_shell.hpp"

#include <webkit2/webkit2.h>

namespace fl::shell::gtk {

class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
public:
    GtkWebWindow(GtkShell& shell, WindowOptions options);
    ~GtkWebWindow() override;
    // Builds the widgets and loads the first page; separate from construction so signal
    // handlers can hold a weak handle.
    void build();

    const std::string& label() const override { return options_.label; }
    void show() override;
    void hide() override;
    void focus() override;
    void unminimize() override;
    void close() override;
    bool is_visible() const override;
    bool is_focused() const override;
    bool is_maximized() const override;
    double scale_factor() const override;
    Size inner_size() const override;
    void set_size(Size logical) override;
    void unmaximize() override;
    void set_position(Point physical) override;
    std::string title() const override;
    void set_title(const std::string& title) override;
    void set_background(Rgba colour) override;
    std::optional<Monitor> current_monitor() const override;
    void navigate(const std::string& address) override;
    std::string url() const override;
    void evaluate(const std::string& script) override;
    // `script` is the body of an async function: its awaited return value is the result.
    void evaluate_with_result(const std::string& script,
                              std::function<void(std::expected<Json, std::string>)> done) override;

    // Destroys the native window at once (shell teardown), without asking.
    void destroy();

    // Signal plumbing.
    void on_message(const std::string& raw, JSCContext* context, WebKitScriptMessageReply* reply);
    void on_load(WebKitLoadEvent event);
    // True when the navigation may go on; otherwise it is refused or handed to the link opener.
    bool on_navigation(const std::string& uri);
    void on_window_event(WindowEvent event);
    WebKitWebView* view() const { return view_; }
    // Whether the window shows only the app's own pages, which may then share a web process.
    bool app_pages_only() const { return options_.navigation == NavigationPolicy::AppOnly; }

private:
    WebKitWebView* shared_process_view() const;
    void install_scripts(WebKitUserContentManager* content);
    void configure_settings();
    void make_native_window();
    void connect_signals();

    GtkShell& shell_;
    WindowOptions options_;
    std::string token_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    bool focused_ = false;
    std::string own_load_;  // the address the back end itself asked for last, not yet started
};

}  // namespace fl::shell::gtk
