/*
 * Turns each page message into one routed call and carries its answer, like any emitted event,
 * back to a page. A message is decoded, marked Local or Remote by its address and secret, checked
 * against the permission table, then handed to the command handler, a core operation or a plug-in.
 * Answers and events are posted before they are delivered, so the checks on the window see the
 * page it shows at that moment. start attaches the plug-ins, so it comes before the first message.
 */
#include "shell/shell_core.hpp"

#include "shell/core_operations.hpp"
#include "shell/page_message.hpp"
#include "shell/page_protocol.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>

namespace fl::shell {
namespace {

std::string not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

// Folds every byte pair into diff instead of stopping at the first mismatch, so the time taken
// does not tell how many leading bytes agree. Two empty secrets do not match: a window without an
// expected token has only Remote callers.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

ShellCore::ShellCore(ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config)
    : config_(std::move(config)),
      plugins_(builder.take_plugins()),
      setup_(builder.take_setup()),
      handler_(builder.take_command_handler()),
      link_opener_(builder.take_link_opener()) {}

void ShellCore::open_link(const std::string& url) const {
    if (link_opener_) return link_opener_(url);
    std::fputs("[shell] a link out of the app was refused: no link opener\n", stderr);
}

ShellCore::~ShellCore() { release_plugins(); }

// Resources and managed state go while the plug-ins still exist. A backend can call this from its
// own destructor, where its overrides of window and post still work; by ~ShellCore they are gone.
void ShellCore::release_plugins() {
    resources_.clear();
    state_.clear();
    plugins_.clear();
}

std::expected<void, std::string> ShellCore::start() {
    if (started_) return {};
    // Set before the work, so a second call attaches nothing twice; it also returns success when
    // the first call's setup hook failed.
    started_ = true;
    for (auto& plugin : plugins_) plugin->attach(*this);
    if (setup_) return setup_(*this);
    return {};
}

void ShellCore::handle_page_message(const PageSource& source, std::string_view raw, PageReply reply) {
    auto message = decode_page_message(raw);
    if (!message) {
        std::fputs("[shell] ignored a malformed page message\n", stderr);
        return;
    }
    handle_page_message(source, std::move(*message), std::move(reply));
}

void ShellCore::handle_page_message(const PageSource& source, PageMessage message, PageReply reply) {
    // A page is ours only when it is served from our scheme and knows this window's secret.
    const bool trusted = is_app_url(source.url) && same_secret(message.token, source.expected_token);
    Invocation call;
    call.command = std::move(message.cmd);
    call.payload = message.payload;
    call.args = std::move(message.args);
    call.bytes = std::move(message.bytes);
    call.caller = {source.window_label, source.window_label, trusted ? config::Origin::Local : config::Origin::Remote,
                   source.url};
    const auto origin = call.caller.origin;
    // Label and origin are captured by value because call is moved away below, before the answer
    // may come.
    call.responder = Responder([this, origin, label = source.window_label, reply = std::move(reply)](
                                   std::expected<Json, std::string> result) {
        post_answer([this, label, origin, text = answer_text(result), reply] {
            // An answer for one of our pages never reaches a page that has replaced it.
            if (origin == config::Origin::Local) {
                auto target = window(label);
                if (!target || !is_app_url(target->url())) return;
            }
            reply(text);
        });
    });
    handle_invocation(std::move(call));
}

void ShellCore::handle_invocation(Invocation call) {
    const auto& table = config_->permissions.table;
    const config::CallSite site{call.caller.window_label, call.caller.webview_label, call.caller.origin};
    // Refusal order: no grants at all, then an unknown name, then a name not granted here.
    if (!config::caller_has_any_grant(table, site)) return call.responder.fail(config::acl_refusal(call.command));
    if (!config::is_known_name(call.command)) return call.responder.fail(not_found(call.command));
    auto access = config::resolve_access(table, call.command, site);
    if (!access) return call.responder.fail(access.error());
    call.scope = *access;
    try {
        bool handled = false;
        // A name without a dot belongs to the application. For a dotted one, core operations come
        // first, so a plug-in cannot take over their names.
        if (call.command.find('.') == std::string::npos) handled = handler_ && handler_(call);
        else handled = handle_core_operation(*this, call) || handle_plugin(call);
        if (!handled) call.responder.fail(not_found(call.command));
    } catch (const std::exception& e) {
        call.responder.fail(fmt::format("Command {} failed: {}", call.command, e.what()));
    }
}

// "updater.check" gives the family "updater". The first plug-in of that name decides: its false
// ends the search.
bool ShellCore::handle_plugin(Invocation& call) {
    const auto family = std::string_view(call.command).substr(0, call.command.find('.'));
    for (auto& plugin : plugins_)
        if (plugin->name() == family) return plugin->handle(call, *this);
    return false;
}

void ShellCore::emit(const std::string& event, const Json& payload) {
    // Routing waits for the main thread, so the listeners are those registered when the posted
    // work runs, not when emit was called.
    post([this, event, payload] {
        for (const auto& delivery : events_.route(event, payload)) deliver(delivery);
    });
}

void ShellCore::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    post([this, label, event, payload] {
        for (const auto& delivery : events_.route_to(label, event, payload)) deliver(delivery);
    });
}

void ShellCore::deliver(const Delivery& delivery) {
    auto target = window(delivery.window_label);
    // Events carry our data: only our own pages get them.
    if (!target || !is_app_url(target->url())) return;
    target->evaluate(event_script(delivery.handler, delivery.event));
}

}  // namespace fl::shell
