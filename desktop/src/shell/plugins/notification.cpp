/*
 * Answers the notification commands by operation name. Permission queries get fixed answers,
 * showing a notice goes to the backend, and operations with nothing to act on succeed without
 * effect. A false return means the operation is not one of these and nothing was answered.
 */
#include "shell/plugins/notification.hpp"

#include "shell/args.hpp"

#include <fmt/format.h>

namespace fl::shell::plugins {

bool NotificationPlugin::handle(Invocation& call, Shell&) {
    // For "notification.notify" the dot is at 12, so the rest from 13 is "notify". Without a dot,
    // npos + 1 wraps to 0 and the whole command is kept.
    const std::string_view op = std::string_view(call.command).substr(call.command.find('.') + 1);
    if (op == "is_permission_granted") return call.responder.ok(true), true;
    if (op == "request_permission" || op == "permission_state") return call.responder.ok("granted"), true;
    if (op == "check_permissions") return call.responder.ok(Json{{"display", "granted"}}), true;
    if (op == "notify" || op == "show") {
        auto options = required_arg<Json>(call, "options");
        if (!options) return call.responder.fail(options.error()), true;
        if (!options->is_object() || !options->contains("title") || !(*options)["title"].is_string())
            return call.responder.fail(fmt::format("invalid args `options` for command `{}`: expected a title", call.command)), true;
        // The title was checked above; a missing body becomes empty text.
        Notice notice{(*options)["title"].get<std::string>(), options->value("body", "")};
        auto shown = backend_->show(notice);
        if (!shown) return call.responder.fail(fmt::format("Could not show the notification: {}", shown.error())), true;
        return call.responder.ok(), true;
    }
    // Nothing is kept pending or delivered beyond the system's own list, so these are empty.
    if (op == "get_pending" || op == "get_active") return call.responder.ok(Json::array()), true;
    if (op == "register_action_types" || op == "register_listener" || op == "cancel" || op == "remove_active")
        return call.responder.ok(), true;
    // These are known but refused with their own message, instead of falling through to false.
    if (op == "batch" || op == "list_channels" || op == "delete_channel" || op == "create_channel")
        return call.responder.fail(fmt::format("{} is not supported on this platform", call.command)), true;
    return false;
}

}  // namespace fl::shell::plugins
