#pragma once
// What every backend shares: the grant check and routing of page calls, events, managed state,
// plug-ins, resources and the shell's own operations. A backend derives from ShellCore, supplies
// windows, tray, monitors, posting and the loop, and feeds each page message to
// handle_page_message.
#include "shell/builder.hpp"
#include "shell/event_hub.hpp"
#include "shell/invocation.hpp"
#include "shell/page_message.hpp"
#include "shell/resources.hpp"
#include "shell/shell.hpp"

#include <memory>
#include <string>

namespace fl::shell {

// Where a page message came from, as the backend knows it (never as the page says).
struct PageSource {
    std::string window_label;
    std::string url;             // the web view's current address
    std::string expected_token;  // the secret given to this window's pages
};

// How an answer goes back to the calling page: answer_text of the result, on the main thread.
// Not called when the calling page has been replaced meanwhile.
using PageReply = std::function<void(const std::string& answer)>;

class ShellCore : public Shell {
public:
    ShellCore(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config);
    ~ShellCore() override;

    // Attaches the plug-ins and runs the setup hook; the backend calls it once its loop exists.
    std::expected<void, std::string> start();

    // One message posted by a page. Checks the secret, origin and grants, then routes it.
    void handle_page_message(const PageSource& source, std::string_view raw, PageReply reply);
    // The same for a message already decoded (decode_page_message), which a backend whose
    // messages arrive off the main thread may do there.
    void handle_page_message(const PageSource& source, PageMessage message, PageReply reply);

    // The route after decoding: for callers other than pages (the test loopback transport).
    void handle_invocation(Invocation call);

    void emit(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;

    ManagedState& state() override { return state_; }
    const config::CompiledConfig& config() const override { return *config_; }
    EventHub& events() { return events_; }
    Resources& resources() override { return resources_; }

    // The window's page changed or the window went away: its listeners go.
    void page_changed(const std::string& window_label) { events_.forget_window(window_label); }

    // An https link followed in an app window: to the link opener, or refused without one.
    void open_link(const std::string& url) const;

    // The theme a page asked for ("dark", "light", or empty for the system's).
    const std::string& theme() const { return theme_; }
    void set_theme(std::string theme) { theme_ = std::move(theme); }

protected:
    // Runs a page's answer on the main thread after the work posted before it; a shell that
    // can tell it is already there with nothing waiting runs it at once.
    virtual void post_answer(std::function<void()> fn) { post(std::move(fn)); }
    // Delivers a routed event to its window's page; main thread.
    void deliver(const Delivery& delivery);
    void release_plugins();

private:
    bool handle_plugin(Invocation& call);

    std::shared_ptr<const config::CompiledConfig> config_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    CommandHandler handler_;
    LinkOpener link_opener_;
    ManagedState state_;
    EventHub events_;
    Resources resources_;
    std::string theme_;
    bool started_ = false;
};

}  // namespace fl::shell
