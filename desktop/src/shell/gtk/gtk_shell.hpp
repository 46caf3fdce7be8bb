#pragma once
// The real shell: GTK3 windows hosting WebKit2GTK 4.1 web views, the embedded web interface on
// the secure "ferrylane" scheme, a GtkStatusIcon tray icon, and the page bridge.
#include "shell/shell_core.hpp"

#include <chrono>
#include <deque>
#include <mutex>

namespace fl::shell::gtk {

class GtkShell final : public ShellCore {
public:
    // Initialises GTK and the web context; fails when there is no display to open.
    static std::expected<std::unique_ptr<GtkShell>, std::string> create(ShellBuilder builder,
                                                                        std::shared_ptr<const config::CompiledConfig> config);
    ~GtkShell() override;

    std::expected<std::shared_ptr<Window>, std::string> create_window(WindowOptions options) override;
    std::shared_ptr<Window> window(std::string_view label) const override;
    std::vector<std::shared_ptr<Window>> windows() const override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    std::expected<std::shared_ptr<Tray>, std::string> create_tray(TrayOptions options) override;
    std::shared_ptr<Tray> tray(std::string_view id) const override;
    void post(std::function<void()> fn) override;
    bool when_readable(int fd, std::chrono::milliseconds limit, std::function<void(bool)> then) override;
    void exit(int code) override;
    void restart() override;

    // Runs the loop until exit(); returns its code.
    int run();
    // Runs the loop until `done` holds or the time is up (tests); true when `done` held.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Window bookkeeping for the window implementation.
    void forget(const std::string& label);
    void* web_context() const { return context_; }

protected:
    void post_answer(std::function<void()> fn) override;

private:
    GtkShell(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config);
    void drain_posted();
    void forget_watch(void* source);

    void* context_ = nullptr;  // WebKitWebContext*
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    bool drain_scheduled_ = false;
    unsigned int drain_source_ = 0;  // the idle source of the queue, 0 when none
    std::vector<void*> watches_;  // GSource* of socket watches not yet run, each with our reference
    std::vector<std::shared_ptr<Window>> windows_;
    std::vector<std::shared_ptr<Tray>> trays_;
    std::optional<int> exit_code_;
    bool in_loop_ = false;
};

// Start-up's entry: builds the shell, runs setup, runs the loop. Fails when setup fails.
std::expected<int, std::string> run(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config);

}  // namespace fl::shell::gtk
