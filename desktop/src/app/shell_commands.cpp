/*
 * Carries out the page's requests that act on the desktop: playing a sound, showing an alert in
 * the popover, opening a link and restarting. Links asked for by a command and links followed in a
 * window pass the same check before the browser gets them. The player's process id and the last
 * icon rectangle live in the app context, each read under its own mutex.
 */
#include "app/shell_commands.hpp"

#include "app/companion_lock.hpp"
#include "app/detached_process.hpp"
#include "app/tray.hpp"
#include "net/url.hpp"
#include "shell/args.hpp"

#include <fmt/format.h>

#include <cmath>

namespace fl::app {

void play_notification_sound(AppContext& app, shell::Invocation& call) {
    call.responder.ok();  // every failure below is silent
    auto player = app.programs.sound_player();
    if (!player) return;
    // Held from the check through the start, so that two calls cannot both find no player running
    // and start one each.
    std::lock_guard lock(app.sound.mutex);
    if (app.sound.pid) {
        if (poll_child(*app.sound.pid) != ChildState::Ended) return;  // still playing, or unknown
        app.sound.pid.reset();
    }
    // A failed start leaves the id empty, so the next call tries again.
    if (auto started = spawn_detached(*player)) app.sound.pid = *started;
}

void present_status_alert(AppContext& app, shell::Invocation& call) {
    auto title = shell::required_arg<std::string>(call, "title");
    if (!title) return call.responder.fail(title.error());
    auto body = shell::required_arg<std::string>(call, "body");
    if (!body) return call.responder.fail(body.error());

    // Blank text counts as empty: a title of two spaces with the body "Done" is shown as "Ferry
    // Lane" and "Done", while two blank texts succeed without an event or a window.
    std::string shown_title{net::trim(*title)};
    const std::string shown_body{net::trim(*body)};
    if (shown_title.empty() && shown_body.empty()) return call.responder.ok();
    if (shown_title.empty()) shown_title = "Ferry Lane";

    auto& shell = *app.shell;
    nlohmann::ordered_json payload{{"title", shown_title}, {"body", shown_body}};
    shell.emit("status-bar-alert", nlohmann::json::parse(payload.dump()));

    if (auto window = shell.window("status-bar")) {
        std::optional<IconRect> icon;
        {
            // The rectangle is copied so that the lock is released before the window is moved.
            std::lock_guard lock(app.popover.mutex);
            icon = app.popover.last_tray_icon_rect;
        }
        if (icon) {
            place_status_bar(app, *window, *icon);
        } else if (auto primary = shell.primary_monitor()) {
            double scale = window->scale_factor();
            // Written as a negation so that NaN is replaced too; scale <= 0 would be false for it.
            if (!(scale > 0)) scale = 1.0;
            const MonitorFrame frame{static_cast<double>(primary->position.x), static_cast<double>(primary->position.y),
                                     static_cast<double>(primary->size.width), static_cast<double>(primary->size.height)};
            const auto corner = alert_corner_position(frame, scale);
            window->set_position({static_cast<int>(corner.x), static_cast<int>(corner.y)});
        }
        // Recorded before the window is shown, so that a blur caused by the showing itself already
        // falls within the grace time.
        app.popover.times.shown_by_alert(app.now_millis());
        window->show();
    }
    call.responder.ok();
}

std::expected<std::string, std::string> checked_service_link(std::string_view url, std::string_view service_domain) {
    auto parsed = net::parse_url(net::trim(url));
    if (!parsed) return std::unexpected(fmt::format("Invalid URL: {}", parsed.error()));
    if (parsed->scheme != "https") return std::unexpected("Only HTTPS links are allowed");
    if (parsed->host.empty()) return std::unexpected("URL missing host");
    if (!is_domain_or_subdomain(parsed->host, service_domain)) return std::unexpected("URL host is not allowed");
    return parsed->text;
}

void open_external_url(AppContext& app, shell::Invocation& call) {
    auto url = shell::required_arg<std::string>(call, "url");
    if (!url) return call.responder.fail(url.error());
    auto link = checked_service_link(*url, app.hosts.service_domain);
    if (!link) return call.responder.fail(link.error());
    if (auto opened = app.programs.open_url(*link); !opened) return call.responder.fail(opened.error());
    call.responder.ok();
}

// There is no invocation to answer here, so a refusal or a failed start goes to stderr.
void open_followed_link(AppContext& app, const std::string& url) {
    auto link = checked_service_link(url, app.hosts.service_domain);
    if (!link) return (void)fmt::print(stderr, "[shell] link not opened: {}\n", link.error());
    if (auto opened = app.programs.open_url(*link); !opened)
        fmt::print(stderr, "[shell] link not opened: {}\n", opened.error());
}

void relaunch_after_update(AppContext& app, shell::Invocation&) {
    // The new copy takes this same lock in setup_app. If it were still held, that copy would show
    // the critical alert and exit with status 1.
    release_companion_lock();
    if (auto started = spawn_detached({app.executable.string()}, Streams::Inherited); !started)
        fmt::print(stderr, "[shell] could not start a new copy of the program: {}\n", started.error());
    app.shell->exit(0);
}

}  // namespace fl::app
