#include "async/blocking_call.hpp"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace fl::async {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable drained;
    std::unordered_map<const asio::execution_context*, std::size_t> pending;
};

// Never destroyed: a pool made before the first call is destroyed after any static made
// later, and the calls it still finishes at the program's end must find their counts.
Registry& registry() {
    static Registry* const calls = new Registry;
    return *calls;
}

}  // namespace

PendingCall::PendingCall(asio::execution_context& context) : context_(&context) {
    std::lock_guard lock(registry().mutex);
    ++registry().pending[context_];
}

PendingCall::~PendingCall() {
    if (context_ == nullptr) return;
    Registry& calls = registry();
    std::lock_guard lock(calls.mutex);
    const auto found = calls.pending.find(context_);
    if (--found->second == 0) {
        calls.pending.erase(found);
        calls.drained.notify_all();
    }
}

std::size_t pending_blocking_calls(const asio::execution_context& context) {
    std::lock_guard lock(registry().mutex);
    const auto found = registry().pending.find(&context);
    return found == registry().pending.end() ? 0 : found->second;
}

void wait_for_blocking_calls(const asio::execution_context& context) {
    Registry& calls = registry();
    std::unique_lock lock(calls.mutex);
    calls.drained.wait(lock, [&] { return !calls.pending.contains(&context); });
}

}  // namespace fl::async
