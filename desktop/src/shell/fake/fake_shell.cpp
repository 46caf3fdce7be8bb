/*
 * Stands in for a windowing backend by keeping windows, trays and monitors as plain objects.
 * FakeWindow stores scripts instead of running them and fires its option callbacks directly on the
 * calling thread, while FakeShell queues posted work until run_pending or wait drains it. call and
 * post_message hand a request to ShellCore and then drain, so answers given by posted work are
 * recorded before they return. mutex_ guards the window, tray and work lists and is released
 * before a posted function runs.
 */
#include "shell/fake/fake_shell.hpp"

#include "shell/page_protocol.hpp"

#include <fmt/format.h>

namespace fl::shell::fake {
// Members initialise in declaration order, so options_ is filled first and the rest read from it,
// the parameter having been moved from. A window that starts hidden is not focused, whatever its
// focused option says.
FakeWindow::FakeWindow(FakeShell& shell, WindowOptions options)
    : shell_(shell),
      options_(std::move(options)),
      token_(new_page_token()),
      url_(resolve_address(options_.address)),
      title_(options_.title),
      size_(options_.inner_size),
      visible_(options_.visible),
      focused_(options_.visible && options_.focused),
      position_(options_.position) {
    if (options_.background) background_ = options_.background;
}

// Fires even when the window already has focus and leaves other windows' focus alone; lose_focus
// fires only on a change.
void FakeWindow::focus() {
    if (destroyed_) return;
    focused_ = true;
    fire(WindowEvent::Focused);
}

void FakeWindow::lose_focus() {
    if (destroyed_ || !focused_) return;
    focused_ = false;
    fire(WindowEvent::FocusLost);
}

void FakeWindow::close() {
    if (destroyed_) return;
    fire(WindowEvent::CloseRequested);
    // Set before Destroyed fires, so a close() or load() made from that callback returns at once.
    // The shell still finds the window by its label until forget runs.
    destroyed_ = true;
    visible_ = false;
    fire(WindowEvent::Destroyed);
    shell_.forget(options_.label);
}

std::optional<Monitor> FakeWindow::current_monitor() const { return shell_.primary_monitor(); }

void FakeWindow::navigate(const std::string& address) { load(resolve_address(address)); }

// Reports all three stages before returning, with url_ already updated. The page token stays the
// same across loads.
void FakeWindow::load(const std::string& url) {
    if (destroyed_) return;
    shell_.page_changed(options_.label);
    url_ = url;
    if (!options_.on_page_load) return;
    for (auto stage : {PageLoad::Started, PageLoad::Committed, PageLoad::Finished}) options_.on_page_load(url_, stage);
}

void FakeWindow::evaluate(const std::string& script) {
    if (!destroyed_) scripts_.push_back(script);
}

void FakeWindow::evaluate_with_result(const std::string& script,
                                      std::function<void(std::expected<Json, std::string>)> done) {
    evaluate(script);
    // The queued result is taken now, so results pair with scripts in call order, but done is
    // posted and runs only when the shell drains its work. On a destroyed window the script is
    // dropped and done still gets an answer.
    std::expected<Json, std::string> result = Json(nullptr);
    if (!script_results_.empty()) {
        result = std::move(script_results_.front());
        script_results_.pop_front();
    }
    shell_.post([done = std::move(done), result = std::move(result)] { done(result); });
}

std::vector<std::string> FakeWindow::scripts() const { return scripts_; }

std::vector<Json> FakeWindow::events() const {
    std::vector<Json> out;
    // Scripts that do not parse as event deliveries are skipped; element 1 of a parsed one is the
    // event record.
    for (const auto& script : scripts_)
        if (auto parsed = parse_event_script(script)) out.push_back((*parsed)[1]);
    return out;
}

void FakeWindow::fire(WindowEvent event) {
    if (options_.on_window_event) options_.on_window_event(event);
}

void FakeTray::click(TrayClick button, Rect rect) {
    // Stored before the callback, so rect() called from it already gives the clicked position.
    rect_ = rect;
    if (options_.on_click) options_.on_click(button, rect);
}

void FakeTray::choose(const std::string& item_id) {
    if (options_.on_menu) options_.on_menu(item_id);
}

FakeShell::FakeShell(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config)
    : ShellCore(std::move(builder), std::move(config)) {
    monitors_.push_back({"fake-0", {0, 0}, {1920, 1080}, 1.0, true});
}

// Done here because the base destructor runs after the windows, trays and queue are gone, when
// virtual calls no longer reach FakeShell.
FakeShell::~FakeShell() { release_plugins(); }

std::expected<std::shared_ptr<Window>, std::string> FakeShell::create_window(WindowOptions options) {
    if (options.label.empty()) return std::unexpected("a window needs a label");
    // window() locks mutex_ itself, and std::mutex is not recursive, so this check has to stay
    // outside the locked block below.
    if (window(options.label)) return std::unexpected(fmt::format("a window labelled {} already exists", options.label));
    auto made = std::make_shared<FakeWindow>(*this, std::move(options));
    {
        std::lock_guard lock(mutex_);
        windows_.push_back(made);
    }
    return made;
}

std::shared_ptr<Window> FakeShell::window(std::string_view label) const { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeShell::fake_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> FakeShell::windows() const {
    std::lock_guard lock(mutex_);
    // A copy of the list, so a caller may close windows while going through it.
    return {windows_.begin(), windows_.end()};
}

void FakeShell::forget(const std::string& label) {
    // Called before mutex_ is taken, so that it does not run under the lock.
    page_changed(label);
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

// Prefers the first monitor marked primary, then the first in the list, and gives nothing if the
// list is empty.
std::optional<Monitor> FakeShell::primary_monitor() const {
    for (const auto& m : monitors_)
        if (m.primary) return m;
    return monitors_.empty() ? std::nullopt : std::optional<Monitor>(monitors_.front());
}

std::expected<std::shared_ptr<Tray>, std::string> FakeShell::create_tray(TrayOptions options) {
    if (tray(options.id)) return std::unexpected(fmt::format("a tray icon {} already exists", options.id));
    auto made = std::make_shared<FakeTray>(std::move(options));
    std::lock_guard lock(mutex_);
    trays_.push_back(made);
    return made;
}

std::shared_ptr<Tray> FakeShell::tray(std::string_view id) const { return fake_tray(id); }

std::shared_ptr<FakeTray> FakeShell::fake_tray(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : trays_)
        if (t->id() == id) return t;
    return nullptr;
}

void FakeShell::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    // Wakes a wait() in progress so that it goes on to run the new work.
    watches_.wake();
}

bool FakeShell::when_readable(int fd, std::chrono::milliseconds limit, std::function<void(bool)> then) {
    watches_.add(fd, limit, std::move(then));
    return true;
}

// Each round runs due watches without waiting, then at most one posted function, oldest first. It
// returns only when the queue is empty and run_due reported nothing, because a watch callback may
// have posted more work.
void FakeShell::run_pending() {
    for (;;) {
        const bool watched = !watches_.empty() && watches_.run_due(std::chrono::milliseconds(0));
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                if (watched) continue;
                return;
            }
            // Moved out under the lock and run after it is released, since the function may call
            // post(), which takes the same mutex.
            next = std::move(posted_.front());
            posted_.pop_front();
        }
        next();
    }
}

void FakeShell::wait(std::chrono::milliseconds limit) {
    watches_.run_due(limit);
    run_pending();
}

std::expected<Json, std::string> FakeShell::call(const std::string& label, const std::string& command, Json args,
                                                 config::Origin origin) {
    // The outer optional tells "no answer yet" from an answer that is an error. It is shared with
    // the responder, which may outlive this call.
    auto result = std::make_shared<std::optional<std::expected<Json, std::string>>>();
    Invocation invocation;
    invocation.command = command;
    invocation.args = std::move(args);
    auto w = fake_window(label);
    const std::string url = origin == config::Origin::Local ? resolve_address("index.html")
                                                            : std::string("http://127.0.0.1/remote.html");
    invocation.caller = {label, label, origin, url};
    invocation.responder = Responder([result](std::expected<Json, std::string> answer) { *result = std::move(answer); });
    handle_invocation(std::move(invocation));
    run_pending();
    // Only work that is due now was drained, so a command that answers later, after a wait(), is
    // reported as not answering.
    if (!*result) return std::unexpected(fmt::format("{} did not answer", command));
    return **result;
}

void FakeShell::post_message(const std::string& label, const std::string& raw) {
    auto w = fake_window(label);
    if (!w) return;
    // A weak reference, so a pending answer does not keep a closed window alive; once the window
    // is gone the answer is dropped.
    std::weak_ptr<FakeWindow> weak = w;
    handle_page_message({label, w->url(), w->token()}, raw, [weak](const std::string& answer) {
        if (auto target = weak.lock()) target->record_answer(answer);
    });
    run_pending();
}

}  // namespace fl::shell::fake
