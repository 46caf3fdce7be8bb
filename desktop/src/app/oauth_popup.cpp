/*
 * Runs the sign-in window through a flow, using three flags in app.oauth. open_oauth_popup clears
 * payload_forwarded and login_flow_started, sets popup_resetting, blanks the page and then
 * navigates to the target; a sign-in page that finishes loading sets login_flow_started and ends
 * the reset. A result comes back through an "about:" page or the callback page, both handed to the
 * payload code, or through the sync page, which is reported to the main window from here. Closing
 * the window during a started flow clears the flags and announces the cancellation.
 */
#include "app/oauth_popup.hpp"

#include "app/oauth_origin.hpp"
#include "app/oauth_payload.hpp"
#include "app/oauth_scripts.hpp"
#include "net/url.hpp"
#include "shell/args.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace fl::app {

namespace {

constexpr std::string_view kPopup = "oauth-signin";
using namespace std::chrono_literals;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_provider_page(const AppHosts& hosts, std::string_view host) {
    return std::any_of(hosts.provider_domains.begin(), hosts.provider_domains.end(), [&](const std::string& domain) {
        // Matches sub-domains only, at a label boundary: for "login.idp.test" and "idp.test" the
        // index is 14 - 8 - 1 = 5, the dot. "idp.test" itself and "myidp.test" do not match.
        return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
    });
}

bool is_sign_in_page(const AppHosts& hosts, const net::ParsedUrl& url) {
    if (is_provider_page(hosts, url.host)) return true;
    if (url.host == hosts.signin_client_host)
        return contains(url.path, "/auth-provider") || contains(url.path, "/auth/callback");
    if (is_domain_or_subdomain(url.host, hosts.service_domain))
        return contains(url.path, "/oauth/") || contains(url.path, "/sync");
    return false;
}

std::string form_decoded(std::string_view text) {
    std::string plus;
    // The plus signs go first so that an escaped one survives: "a+b%2Bc" becomes "a b%2Bc" and
    // then "a b+c". Decoding first would turn both into spaces.
    for (char c : text) plus += c == '+' ? ' ' : c;
    return percent_decoded_or_same(plus);
}

void hide_popup(AppContext& app) {
    app.events->post([](shell::Shell& shell) {
        if (auto popup = shell.window(kPopup)) popup->hide();
    });
}

void about_page(AppContext& app, std::string_view url) {
    // open_oauth_popup itself loads about:blank, and the end of that load arrives here; the flag
    // keeps the blank page from being read as a result.
    if (app.oauth.popup_resetting.load()) {
        fmt::print(stderr, "[oauth] ignoring completion while popup is resetting\n");
        return;
    }
    // The fragment is tried first, as it needs no script. With none, a bare "#", or text that is
    // no completion, the page is read after a short delay instead.
    if (const auto hash = url.find('#'); hash != std::string_view::npos && hash + 1 < url.size())
        if (handle_oauth_fragment(app, url.substr(hash + 1))) return;
    start_delayed_read(app, 150ms, SkipRead::Never);
}

// The sync-destination callback; false when the page is not one.
bool sync_callback(AppContext& app, const net::ParsedUrl& url) {
    if (!is_domain_or_subdomain(url.host, app.hosts.service_domain)) return false;
    // Trailing slashes are dropped first, so "/app/sync//" is compared as "/app/sync".
    std::string_view path = url.path;
    while (path.ends_with('/')) path.remove_suffix(1);
    if (!path.ends_with("/sync")) return false;
    const std::string_view query = url.query ? std::string_view{*url.query} : std::string_view{};
    const auto pending = form_value(query, "oauth_pending");
    const auto type = form_value(query, "oauth_type");
    const auto error = form_value(query, "error");
    // oauth_type alone does not make a callback; on_oauth_page_load then goes on with its
    // remaining check.
    if (!pending && !error) return false;

    // This result ends the flow. With login_flow_started false and payload_forwarded true, a late
    // payload is refused by forward_oauth_payload, and closing the window reports no cancellation.
    app.oauth.login_flow_started.store(false);
    app.oauth.popup_resetting.store(false);
    app.oauth.payload_forwarded.store(true);
    const auto text_or_null = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    try {
        app.shell->emit_to("main", "sync-oauth-callback",
                           {{"pendingId", text_or_null(pending)}, {"oauthType", text_or_null(type)},
                            {"error", text_or_null(error)}});
    } catch (const std::exception& failure) {
        fmt::print(stderr, "[oauth] dest callback emit failed: {}\n", failure.what());
    }
    hide_popup(app);
    return true;
}

// The committed page's origin, kept for the completion check. An "about:" page keeps the origin
// of the page that moved to it; anything unparseable counts as a foreign origin.
void remember_page_origin(AppContext& app, std::string_view url) {
    if (url.starts_with("about:")) return;
    const auto parsed = net::parse_url(url);
    std::lock_guard lock(app.oauth.origin_mutex);
    app.oauth.last_page_origin = parsed ? url_origin(*parsed) : std::string{"(unparseable)"};
}

}  // namespace

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = pair.find('=');
        if (form_decoded(pair.substr(0, eq)) != name) continue;
        auto value = eq == std::string_view::npos ? std::string{} : form_decoded(pair.substr(eq + 1));
        // The first pair with the name decides, even when its value is empty: "error=&error=x"
        // gives none. A name without "=" counts as empty too.
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

shell::WindowOptions oauth_window_options(AppContext& app) {
    shell::WindowOptions options;
    options.label = std::string{kPopup};
    options.address = "about:blank";
    options.title = "Sign in";
    options.inner_size = {520, 640};
    options.min_size = shell::Size{400, 520};
    options.visible = false;
    options.resizable = true;
    options.centred = true;
    options.background = shell::Rgba{};
    options.user_agent = std::string{kSignInUserAgent};
    options.navigation = shell::NavigationPolicy::HttpsOnly;
    options.start_scripts = {oauth_bridge_script(app.hosts.signin_origin)};
    // Both handlers hold app by reference, so app must outlive the window. A rebuilt window gets
    // them again because it is made from these same options.
    options.on_page_load = [&app](const std::string& url, shell::PageLoad stage) { on_oauth_page_load(app, url, stage); };
    options.on_window_event = [&app](shell::WindowEvent event) { on_oauth_window_event(app, event); };
    return options;
}

void on_oauth_page_load(AppContext& app, const std::string& url, shell::PageLoad stage) {
    // A page commits before it finishes, so its origin is on record by the time the finished page
    // leads to a payload check.
    if (stage == shell::PageLoad::Committed) return remember_page_origin(app, url);
    if (stage != shell::PageLoad::Finished) return;
    if (url.starts_with("about:")) return about_page(app, url);
    auto parsed = net::parse_url(url);
    if (!parsed || parsed->host.empty()) return;
    // A "/sync" page of the service domain also counts as a sign-in page, so login_flow_started is
    // set here and cleared again when sync_callback takes the page.
    if (is_sign_in_page(app.hosts, *parsed)) {
        app.oauth.login_flow_started.store(true);
        app.oauth.popup_resetting.store(false);
    }
    if (sync_callback(app, *parsed)) return;
    // The read gives up if open_oauth_popup has begun a new flow within the 800 ms.
    if (parsed->host == app.hosts.signin_client_host && contains(parsed->path, "/auth/callback"))
        start_delayed_read(app, 800ms, SkipRead::WhileResetting);
}

void on_oauth_window_event(AppContext& app, shell::WindowEvent event) {
    if (event == shell::WindowEvent::Destroyed) {
        // The shell cannot refuse a close, so a closed pop-up is built again, hidden, and lives
        // on as far as the commands can tell. Dropped once the loop has ended.
        app.events->post([&app](shell::Shell& shell) {
            if (!shell.window(kPopup)) (void)shell.create_window(oauth_window_options(app));
        });
        return;
    }
    if (event != shell::WindowEvent::CloseRequested) return;
    if (auto popup = app.shell->window(kPopup)) popup->hide();
    if (!app.oauth.login_flow_started.load()) return;
    app.oauth.popup_resetting.store(false);
    app.oauth.login_flow_started.store(false);
    app.oauth.payload_forwarded.store(false);
    app.shell->emit("memberstack-oauth-cancelled", nullptr);
    fmt::print(stderr, "[oauth] sign-in window closed before completion\n");
}

void open_oauth_popup(AppContext& app, shell::Invocation call) {
    auto url = shell::required_arg<std::string>(call, "url");
    if (!url) return call.responder.fail(url.error());
    auto parsed = net::parse_url(*url);
    if (!parsed) return call.responder.fail(fmt::format("Invalid sign-in URL: {}", parsed.error()));
    fmt::print(stderr, "[oauth] navigate to {}\n", parsed->text);
    // The flags and the origin are reset before any page work, so nothing left from the last flow
    // can pass for this one. popup_resetting stays set after this function returns, and payloads
    // are refused meanwhile.
    app.oauth.payload_forwarded.store(false);
    app.oauth.login_flow_started.store(false);
    app.oauth.popup_resetting.store(true);
    {
        std::lock_guard lock(app.oauth.origin_mutex);
        app.oauth.last_page_origin.clear();
    }

    // Window work runs on the main thread; the wait between the two steps runs on the runtime.
    // Both go through the sink, which drops them once the shell is gone.
    app.events->post([&app, call, target = parsed->text](shell::Shell& shell) {
        // This work may run after the function has returned, so call and the target text are
        // captured by value.
        auto popup = shell.window(kPopup);
        if (!popup) return call.responder.fail("Sign-in window is not ready. Quit and reopen the app.");
        popup->evaluate(std::string{oauth_reset_script()});
        popup->navigate("about:blank");
        app.runtime.after(250ms, [&app, call, target] {
            app.events->post([call, target](shell::Shell& main_shell) {
                // Looked up again because the window may have gone during the 250 ms. Success is
                // answered only here, once the target page has been requested and the window
                // shown.
                auto again = main_shell.window(kPopup);
                if (!again) return call.responder.fail("Sign-in window is not ready. Quit and reopen the app.");
                again->navigate(target);
                again->show();
                again->focus();
                call.responder.ok();
            });
        });
    });
}

void focus_oauth_popup(AppContext& app, shell::Invocation& call) {
    auto popup = app.shell->window(kPopup);
    if (!popup) return call.responder.fail("Sign-in window is not ready.");
    popup->show();
    popup->focus();
    call.responder.ok();
}

void hide_oauth_popup(AppContext& app, shell::Invocation& call) {
    // A missing window counts as hidden, so this answers ok where focus_oauth_popup fails.
    if (auto popup = app.shell->window(kPopup)) popup->hide();
    call.responder.ok();
}

}  // namespace fl::app
