#pragma once
// One call from a page: what was asked, by whom, and the one-shot way to answer it.
//
// A command handler (installed with ShellBuilder::command_handler) receives every granted call
// of an application command. It must answer through `responder` exactly once, from any thread;
// returning false means "no such command" and the shell answers "Command {name} not found".
#include "config/permissions.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fl::shell {

using Json = nlohmann::json;

struct Caller {
    std::string window_label;  // known natively, never taken from the page
    std::string webview_label;
    config::Origin origin = config::Origin::Remote;
    std::string url;  // the calling page's address
};

// Answers a call once; later answers are ignored. Safe to use from any thread; the shell moves
// the answer to the page on its own.
class Responder {
public:
    using Sink = std::function<void(std::expected<Json, std::string>)>;

    Responder() = default;
    explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void ok(Json value = nullptr) const { answer(std::move(value)); }
    void fail(std::string text) const { answer(std::unexpected(std::move(text))); }
    void answer(std::expected<Json, std::string> result) const {
        if (!state_ || state_->answered.exchange(true)) return;
        state_->sink(std::move(result));
    }
    bool answered() const { return state_ && state_->answered.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

enum class PayloadKind {
    Object,  // `args` holds a JSON object
    Bytes,  // the page sent raw bytes; `bytes` holds them and `args` is empty
};

struct Invocation {
    std::string command;
    PayloadKind payload = PayloadKind::Object;
    Json args = Json::object();
    std::string bytes;
    Caller caller;
    std::optional<std::size_t> scope;  // of the grant that admitted the call
    Responder responder;
};

// true: handled (it answers now or later); false: the name is not a command of the handler.
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace fl::shell
