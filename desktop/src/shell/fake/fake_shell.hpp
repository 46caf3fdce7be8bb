#pragma once
// An in-memory shell for tests: windows, tray and monitors are records; posted work runs when
// the test drains it; calls from a "page" go through the same grant check and routing as the
// real shell. Tests drive it: call() as a window's page would, fire window and tray events,
// read what reached each window.
#include "shell/fake/socket_watches.hpp"
#include "shell/shell_core.hpp"

#include <deque>
#include <mutex>

namespace fl::shell::fake {

class FakeShell;

class FakeWindow final : public Window {
public:
    FakeWindow(FakeShell& shell, WindowOptions options);

    const std::string& label() const override { return options_.label; }
    void show() override { visible_ = true; }
    void hide() override { visible_ = false; }
    void focus() override;
    void unminimize() override { minimized_ = false; }
    void close() override;
    bool is_visible() const override { return visible_; }
    bool is_focused() const override { return focused_; }
    bool is_maximized() const override { return maximized_; }
    double scale_factor() const override { return 1.0; }
    Size inner_size() const override { return size_; }
    void set_size(Size logical) override { size_ = logical; }
    void unmaximize() override { maximized_ = false; }
    void set_position(Point physical) override { position_ = physical; }
    std::string title() const override { return title_; }
    void set_title(const std::string& title) override { title_ = title; }
    void set_background(Rgba colour) override { background_ = colour; }
    std::optional<Monitor> current_monitor() const override;
    void navigate(const std::string& address) override;
    std::string url() const override { return url_; }
    void evaluate(const std::string& script) override;
    void evaluate_with_result(const std::string& script,
                              std::function<void(std::expected<Json, std::string>)> done) override;

    // Test controls and records.
    const WindowOptions& options() const { return options_; }
    const std::string& token() const { return token_; }
    bool destroyed() const { return destroyed_; }
    std::optional<Point> position() const { return position_; }
    std::optional<Rgba> background() const { return background_; }
    void set_maximized(bool maximized) { maximized_ = maximized; }
    void lose_focus();
    // The page finished loading `url` (an app page keeps the listeners' fresh start).
    void load(const std::string& url);
    std::vector<std::string> scripts() const;
    // Events delivered to this window's page: {"event", "id", "payload"} records.
    std::vector<Json> events() const;
    // Answers to page calls (post_message) delivered to this window: {"ok", "value"}.
    std::vector<Json> answers() const { return answers_; }
    void record_answer(const std::string& text) { answers_.push_back(Json::parse(text)); }
    // Script results for evaluate_with_result, in order; an empty queue answers null.
    void answer_next_script(std::expected<Json, std::string> result) { script_results_.push_back(std::move(result)); }

private:
    void fire(WindowEvent event);

    FakeShell& shell_;
    WindowOptions options_;
    std::string token_;
    std::string url_;
    std::string title_;
    Size size_;
    bool visible_;
    bool focused_;
    bool maximized_ = false;
    bool minimized_ = false;
    bool destroyed_ = false;
    std::optional<Point> position_;
    std::optional<Rgba> background_;
    std::vector<std::string> scripts_;
    std::vector<Json> answers_;
    std::deque<std::expected<Json, std::string>> script_results_;
};

class FakeTray final : public Tray {
public:
    explicit FakeTray(TrayOptions options) : options_(std::move(options)) {}
    const std::string& id() const override { return options_.id; }
    void set_menu(std::vector<TrayMenuItem> items) override { options_.menu = std::move(items); }
    void set_tooltip(const std::string& text) override { options_.tooltip = text; }
    void set_image(std::vector<std::uint8_t> rgba, int edge) override {
        options_.rgba = std::move(rgba);
        options_.edge = edge;
    }
    std::optional<Rect> rect() const override { return rect_; }

    const TrayOptions& options() const { return options_; }
    void click(TrayClick button, Rect rect);
    void choose(const std::string& item_id);

private:
    TrayOptions options_;
    Rect rect_{{1200, 0}, {24, 24}};
};

class FakeShell final : public ShellCore {
public:
    FakeShell(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config);
    ~FakeShell() override;

    std::expected<std::shared_ptr<Window>, std::string> create_window(WindowOptions options) override;
    std::shared_ptr<Window> window(std::string_view label) const override;
    std::vector<std::shared_ptr<Window>> windows() const override;
    std::vector<Monitor> monitors() const override { return monitors_; }
    std::optional<Monitor> primary_monitor() const override;
    std::expected<std::shared_ptr<Tray>, std::string> create_tray(TrayOptions options) override;
    std::shared_ptr<Tray> tray(std::string_view id) const override;
    void post(std::function<void()> fn) override;
    bool when_readable(int fd, std::chrono::milliseconds limit, std::function<void(bool)> then) override;
    void exit(int code) override { exit_code_ = code; }
    void restart() override { restarted_ = true; }

    // Runs posted work and due socket watches until none is left (work may post more).
    void run_pending();
    // Waits up to `limit` for posted work, a watched socket or a watch's time, then runs what
    // is due. Work posted meanwhile, or wake(), ends the wait at once.
    void wait(std::chrono::milliseconds limit);
    // Ends a wait, from any thread, and stays usable after the shell is gone.
    std::function<void()> waker() const { return watches_.waker(); }

    // A call as the page of window `label` would make it, answered after draining posted work.
    // The origin is local unless told; a window that does not exist calls as that label anyway.
    std::expected<Json, std::string> call(const std::string& label, const std::string& command,
                                          Json args = Json::object(), config::Origin origin = config::Origin::Local);
    // A raw message as the window's page posted it (exercises decoding, token and origin).
    void post_message(const std::string& label, const std::string& raw);

    std::shared_ptr<FakeWindow> fake_window(std::string_view label) const;
    std::shared_ptr<FakeTray> fake_tray(std::string_view id) const;
    void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
    std::optional<int> exit_code() const { return exit_code_; }
    bool restarted() const { return restarted_; }

private:
    friend class FakeWindow;
    void forget(const std::string& label);

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    SocketWatches watches_;
    std::vector<std::shared_ptr<FakeWindow>> windows_;
    std::vector<std::shared_ptr<FakeTray>> trays_;
    std::vector<Monitor> monitors_;
    std::optional<int> exit_code_;
    bool restarted_ = false;
};

}  // namespace fl::shell::fake
