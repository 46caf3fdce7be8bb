#pragma once
// A page call whose answer may come from another thread: waits for it, running the fake
// shell's posted work and socket watches meanwhile.
#include "shell/fake/fake_shell.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace fl::shell::testing {

inline std::expected<Json, std::string> call_and_wait(fake::FakeShell& shell, const std::string& label,
                                                      const std::string& command, Json args = Json::object(),
                                                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    struct Answer {
        std::mutex mutex;
        std::optional<std::expected<Json, std::string>> value;
    };
    auto answer = std::make_shared<Answer>();
    Invocation invocation;
    invocation.command = command;
    invocation.args = std::move(args);
    invocation.caller = {label, label, config::Origin::Local, "ferrylane://app/index.html"};
    invocation.responder = Responder([answer, wake = shell.waker()](std::expected<Json, std::string> result) {
        {
            std::lock_guard lock(answer->mutex);
            answer->value = std::move(result);
        }
        wake();
    });
    shell.handle_invocation(std::move(invocation));
    const auto answered = [&] {
        std::lock_guard lock(answer->mutex);
        return answer->value.has_value();
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answered() && std::chrono::steady_clock::now() < deadline) {
        shell.run_pending();
        // An answer from another thread, or posted work, ends the wait at once.
        if (!answered()) shell.wait(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(answer->mutex);
    if (!answer->value) return std::unexpected(command + " did not answer");
    return std::move(*answer->value);
}

}  // namespace fl::shell::testing
