/*
 * Serves page calls for message boxes and file pickers. DialogPlugin::handle chooses a helper by
 * command name; the helper checks the arguments, builds a request and gives it to the backend with
 * a callback that answers the call, possibly after handle has returned. Arguments that fail a
 * check are answered with an error before the backend is reached. ScriptedDialogs is a backend
 * that records each request and replies at once from queues of prepared answers.
 */
#include "shell/plugins/dialog.hpp"

#include "shell/args.hpp"

namespace fl::shell::plugins {
namespace {

// An absent kind means info. Matching is exact, so "Info" gives nullopt, which message() answers
// as a failure.
std::optional<MessageKind> kind_from(const std::optional<std::string>& text) {
    if (!text || *text == "info") return MessageKind::Info;
    if (*text == "warning") return MessageKind::Warning;
    if (*text == "error") return MessageKind::Error;
    return std::nullopt;
}

void message(DialogBackend& backend, Invocation& call) {
    auto text = required_arg<std::string>(call, "message");
    if (!text) return call.responder.fail(text.error());
    auto title = optional_arg<std::string>(call, "title");
    if (!title) return call.responder.fail(title.error());
    auto kind_text = optional_arg<std::string>(call, "kind");
    if (!kind_text) return call.responder.fail(kind_text.error());
    auto kind = kind_from(*kind_text);
    if (!kind) return call.responder.fail("kind must be info, warning or error");
    auto buttons_json = optional_arg<Json>(call, "buttons");
    if (!buttons_json) return call.responder.fail(buttons_json.error());
    // An absent "buttons" takes the same path as the string "Ok" and gives a single button.
    auto buttons = message_buttons(buttons_json->value_or(Json("Ok")));
    if (!buttons) return call.responder.fail("buttons must be Ok, OkCancel, YesNo, YesNoCancel or custom labels");
    MessageRequest request{title->value_or(""), *text, *kind, *buttons};
    // The callback holds its own copy of the responder, because `call` is only a reference and may
    // be gone when the user chooses. No choice is answered as JSON null.
    backend.message(request, [responder = call.responder](std::optional<std::string> chosen) {
        responder.ok(chosen ? Json(*chosen) : Json(nullptr));
    });
}

void picker(DialogBackend& backend, Invocation& call, PickerKind kind) {
    PickerRequest request;
    request.kind = kind;
    auto title = optional_arg<std::string>(call, "title");
    auto multiple = optional_arg<bool>(call, "multiple");
    auto directory = optional_arg<bool>(call, "directory");
    auto path = optional_arg<std::string>(call, "defaultPath");
    auto filters = optional_arg<Json>(call, "filters");
    // Gathers the five results so that the first failure in this order is the one reported. It
    // must come before the values are read below, since each is dereferenced unchecked.
    for (const auto* failure : {title ? nullptr : &title.error(), multiple ? nullptr : &multiple.error(),
                                directory ? nullptr : &directory.error(), path ? nullptr : &path.error(),
                                filters ? nullptr : &filters.error()})
        if (failure) return call.responder.fail(*failure);
    request.title = title->value_or("");
    request.multiple = multiple->value_or(false);
    request.directory = directory->value_or(false);
    request.default_path = path->value_or("");
    // Entries that are not objects, and extensions that are not strings, are dropped without
    // failing the call.
    for (const auto& filter : filters->value_or(Json::array())) {
        if (!filter.is_object()) continue;
        FileFilter f{filter.value("name", ""), {}};
        for (const auto& ext : filter.value("extensions", Json::array()))
            if (ext.is_string()) f.extensions.push_back(ext.get<std::string>());
        request.filters.push_back(std::move(f));
    }
    // The shape of the answer depends on the request, not on how many paths come back: an open
    // with `multiple` and one path answers ["/a"], while a save answers "/a" even if `multiple`
    // was set.
    const bool many = request.multiple && kind == PickerKind::Open;
    backend.pick(request, [responder = call.responder, many](std::vector<std::string> paths) {
        // An empty result is null in both shapes, so a page never gets an empty list.
        if (paths.empty()) return responder.ok(nullptr);
        if (many) return responder.ok(paths);
        responder.ok(paths.front());
    });
}

}  // namespace

// Custom labels come out in the fixed order yes, ok, no, cancel, whatever order the page used:
// {"cancel": "Stop", "yes": "Go"} gives "Go", "Stop". Missing, empty or non-string labels are
// skipped, and an object with none left gives nullopt.
std::optional<std::vector<std::string>> message_buttons(const Json& buttons) {
    if (buttons.is_string()) {
        const auto name = buttons.get<std::string>();
        if (name == "Ok") return std::vector<std::string>{"Ok"};
        if (name == "OkCancel") return std::vector<std::string>{"Ok", "Cancel"};
        if (name == "YesNo") return std::vector<std::string>{"Yes", "No"};
        if (name == "YesNoCancel") return std::vector<std::string>{"Yes", "No", "Cancel"};
        return std::nullopt;
    }
    if (!buttons.is_object()) return std::nullopt;
    std::vector<std::string> labels;
    for (const char* key : {"yes", "ok", "no", "cancel"}) {
        // A missing key becomes a null value, for which get_ptr returns nullptr. The reference
        // keeps the conditional's temporary alive until the label is copied.
        const Json& label = buttons.contains(key) ? buttons.at(key) : Json();
        if (const auto* text = label.get_ptr<const std::string*>(); text != nullptr && !text->empty())
            labels.push_back(*text);
    }
    if (labels.empty()) return std::nullopt;
    return labels;
}

DialogPlugin::DialogPlugin(std::shared_ptr<DialogBackend> backend) : backend_(std::move(backend)) {}

bool DialogPlugin::handle(Invocation& call, Shell&) {
    // The comma makes the result true even when the helper answered with a failure; false is kept
    // for command names not listed here.
    if (call.command == "dialog.message") return message(*backend_, call), true;
    if (call.command == "dialog.open") return picker(*backend_, call, PickerKind::Open), true;
    if (call.command == "dialog.save") return picker(*backend_, call, PickerKind::Save), true;
    return false;
}

void ScriptedDialogs::answer_message(std::optional<std::string> label) {
    std::lock_guard lock(mutex_);
    message_answers_.push_back(std::move(label));
}

void ScriptedDialogs::answer_pick(std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    pick_answers_.push_back(std::move(paths));
}

// Returns a copy made under the lock, so the caller can read it while further requests are
// recorded.
std::vector<MessageRequest> ScriptedDialogs::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<PickerRequest> ScriptedDialogs::pickers() const {
    std::lock_guard lock(mutex_);
    return pickers_;
}

void ScriptedDialogs::message(const MessageRequest& request, std::function<void(std::optional<std::string>)> done) {
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(request);
        // Answers are used up in the order they were queued. With none left the reply is nullopt,
        // the same as a box closed without a choice.
        if (!message_answers_.empty()) {
            answer = message_answers_.front();
            message_answers_.pop_front();
        }
    }
    // Runs after the lock is released, so the callback may use this object again without blocking
    // on mutex_.
    done(answer);
}

void ScriptedDialogs::pick(const PickerRequest& request, std::function<void(std::vector<std::string>)> done) {
    std::vector<std::string> answer;
    {
        std::lock_guard lock(mutex_);
        pickers_.push_back(request);
        // With no queued answer the list stays empty, which picker() reports to the page as null.
        if (!pick_answers_.empty()) {
            answer = pick_answers_.front();
            pick_answers_.pop_front();
        }
    }
    done(answer);
}

}  // namespace fl::shell::plugins
