#pragma once
// The blocking pool: the threads on which async code runs libcurl transfers and other calls
// that block, so that no io thread ever waits on the network.
#include "bridge/asio.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/thread_pool.hpp>
#pragma GCC diagnostic pop

#include <type_traits>
#include <utility>

namespace fl::storage {

// The process-wide pool, started on first use. It has more threads than there can be transfer
// slots, so that slots held by waiting transfers never starve the service calls.
asio::thread_pool& blocking_pool();

// Runs fn on the blocking pool and resumes the caller on its own executor with fn's result
// (which must be default-constructible, as asio needs for its failure path). An exception
// thrown by fn comes back to the caller.
template <class Fn>
asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(Fn fn) {
    using Result = std::invoke_result_t<Fn&>;
    // A named callable, not a temporary of the co_await expression (GCC 12 may destroy such
    // temporaries twice).
    auto call = [&fn]() -> asio::awaitable<Result> { co_return fn(); };
    co_return co_await asio::co_spawn(blocking_pool(), std::move(call), asio::use_awaitable);
}

}  // namespace fl::storage
