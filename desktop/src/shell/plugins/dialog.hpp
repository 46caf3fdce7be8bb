#pragma once
// The native dialog plug-in: message boxes (with ask and confirm built on them by the page
// script), open and save pickers. The plug-in decodes and checks the page's request; a
// DialogBackend shows it. The scripted backend answers from a queue so tests never block.
#include "shell/plugin.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fl::shell::plugins {

enum class MessageKind { Info, Warning, Error };

struct MessageRequest {
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::Info;
    std::vector<std::string> buttons;  // labels, first one the default
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class PickerKind { Open, Save };

struct PickerRequest {
    PickerKind kind = PickerKind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool directory = false;
    std::string default_path;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // Answers the chosen button's label, or none when the box was dismissed. Called on the main
    // thread; `done` may run later.
    virtual void message(const MessageRequest& request, std::function<void(std::optional<std::string>)> done) = 0;
    // Answers the chosen paths (empty when cancelled).
    virtual void pick(const PickerRequest& request, std::function<void(std::vector<std::string>)> done) = 0;
};

// Buttons for a request's "buttons" value: "Ok", "OkCancel", "YesNo", "YesNoCancel", or an
// object {ok, cancel, yes, no} of custom labels. Nothing for any other value.
std::optional<std::vector<std::string>> message_buttons(const Json& buttons);

class DialogPlugin final : public Plugin {
public:
    explicit DialogPlugin(std::shared_ptr<DialogBackend> backend);
    std::string_view name() const override { return "dialog"; }
    bool handle(Invocation& call, Shell& shell) override;

private:
    std::shared_ptr<DialogBackend> backend_;
};

// Answers from queues filled by the test; records what was asked. An empty queue answers
// "dismissed" (no button, no path).
class ScriptedDialogs final : public DialogBackend {
public:
    void answer_message(std::optional<std::string> label);
    void answer_pick(std::vector<std::string> paths);
    std::vector<MessageRequest> messages() const;
    std::vector<PickerRequest> pickers() const;

    void message(const MessageRequest& request, std::function<void(std::optional<std::string>)> done) override;
    void pick(const PickerRequest& request, std::function<void(std::vector<std::string>)> done) override;

private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::string>> message_answers_;
    std::deque<std::vector<std::string>> pick_answers_;
    std::vector<MessageRequest> messages_;
    std::vector<PickerRequest> pickers_;
};

}  // namespace fl::shell::plugins
