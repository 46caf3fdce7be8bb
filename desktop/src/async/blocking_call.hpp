#pragma once
// Blocking work moved off an io thread: the work runs on a thread pool and its result goes back
// to the caller's executor. The caller's io_context must still exist when the result is posted
// to it, so every such call is counted against that context until it has posted its result,
// and whoever destroys a context first waits for its calls (wait_for_blocking_calls).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#pragma GCC diagnostic pop

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace fl::async {

// One blocking call that has not yet posted its result back to its context.
class PendingCall {
public:
    explicit PendingCall(asio::execution_context& context);
    ~PendingCall();
    PendingCall(PendingCall&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    PendingCall& operator=(PendingCall&&) = delete;

private:
    asio::execution_context* context_;
};

// How many blocking calls started from context have not yet posted their results.
std::size_t pending_blocking_calls(const asio::execution_context& context);

// Waits until every blocking call started from context has posted its result. A stopped
// context keeps those results queued and destroys them with itself.
void wait_for_blocking_calls(const asio::execution_context& context);

// Runs fn (without arguments) on pool and resumes the caller on its own executor with fn's
// result; an exception thrown by fn comes back to the caller. The caller's context counts the
// call as work until the result is posted, so it does not run out of work meanwhile. Pass a
// named callable, or a lambda that captures only by reference: GCC 12 may destroy a temporary
// of a co_await expression twice.
template <class Fn>
asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(asio::thread_pool& pool, Fn fn) {
    using Result = std::invoke_result_t<Fn&>;
    using Outcome = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    const asio::any_io_executor caller = co_await asio::this_coro::executor;
    auto start = [&pool](auto handler, Fn work, asio::any_io_executor home) {
        asio::execution_context& context = asio::query(home, asio::execution::context);
        PendingCall pending(context);
        auto tracked = asio::prefer(home, asio::execution::outstanding_work.tracked);
        asio::post(pool, [handler = std::move(handler), work = std::move(work), tracked = std::move(tracked),
                          pending = std::move(pending)]() mutable {
            std::exception_ptr failure;
            std::optional<Outcome> outcome;
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    outcome.emplace();
                } else {
                    outcome.emplace(work());
                }
            } catch (...) {
                failure = std::current_exception();
            }
            auto deliver = [handler = std::move(handler), failure, outcome = std::move(outcome)]() mutable {
                if (failure) return std::move(handler)(failure, Outcome{});
                std::move(handler)(nullptr, std::move(*outcome));
            };
            asio::post(tracked, std::move(deliver));
            // The context's work count and this call's count end here, both before the context
            // may be destroyed: the result is queued on it by now.
            { auto released = std::move(tracked); }
            { auto handed_back = std::move(pending); }
        });
    };
    if constexpr (std::is_void_v<Result>) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::monostate)>(
            std::move(start), asio::use_awaitable, std::move(fn), caller);
    } else {
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Result)>(
            std::move(start), asio::use_awaitable, std::move(fn), caller);
    }
}

}  // namespace fl::async
