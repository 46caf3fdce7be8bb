#pragma once
// Small coroutine helpers of the camera FTP server: results instead of exceptions, a time limit
// on one operation, and file work moved to the blocking pool.
// GCC's null-dereference analysis misfires inside Asio's scheduler once it is inlined into
// our coroutines; the warning stays on for our own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#pragma GCC diagnostic pop

#include "async/blocking_call.hpp"

#include <chrono>
#include <optional>
#include <type_traits>

namespace fl::tether {

using tcp = asio::ip::tcp;

// Completion token that hands the error code back as part of a tuple instead of throwing.
inline constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

// Runs operation, cancelling it when limit passes first: nullopt then.
template <typename T>
asio::awaitable<std::optional<T>> within(std::chrono::steady_clock::duration limit, asio::awaitable<T> operation) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer{co_await asio::this_coro::executor, limit};
    auto result = co_await (std::move(operation) || timer.async_wait(as_result));
    if (result.index() == 0) co_return std::get<0>(std::move(result));
    co_return std::nullopt;
}

// File work goes to the server's blocking pool, so no file operation ever holds an io thread.
using async::run_blocking;

}  // namespace fl::tether
