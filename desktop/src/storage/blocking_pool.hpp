#pragma once
// The blocking pool: the threads on which async code runs libcurl transfers and other calls
// that block, so that no io thread ever waits on the network.
#include "async/blocking_call.hpp"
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
// (which must be default-constructible). An exception thrown by fn comes back to the caller.
template <class Fn>
asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(Fn fn) {
    return async::run_blocking(blocking_pool(), std::move(fn));
}

}  // namespace fl::storage
