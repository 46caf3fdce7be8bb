#pragma once
// A page call whose answer may come from another thread: waits for it, running the fake
// shell's posted work meanwhile.
#include "shell/fake/fake_shell.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace fl::shell::testing {

inline std::expected<Json, std::string> call_and_wait(fake::FakeShell& shell, const std::string& label,
                                                      const std::string& command, Json args = Json::object(),
                                                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<std::expected<Json, std::string>> value;
    };
    auto answer = std::make_shared<Answer>();
    Invocation invocation;
    invocation.command = command;
    invocation.args = std::move(args);
    invocation.caller = {label, label, config::Origin::Local, "ferrylane://app/index.html"};
    invocation.responder = Responder([answer](std::expected<Json, std::string> result) {
        {
            std::lock_guard lock(answer->mutex);
            answer->value = std::move(result);
        }
        // Woken after the lock is let go, so the caller does not wake only to wait for it.
        answer->ready.notify_all();
    });
    shell.handle_invocation(std::move(invocation));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(answer->mutex);
    while (!answer->value && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        shell.run_pending();
        lock.lock();
        // An answer that came while the lock was let go is seen at once, not after the wait.
        answer->ready.wait_for(lock, std::chrono::milliseconds(5), [&] { return answer->value.has_value(); });
    }
    if (!answer->value) return std::unexpected(command + " did not answer");
    return std::move(*answer->value);
}

}  // namespace fl::shell::testing
