#pragma once
// Runs one coroutine of the async runtime to its end on a context of its own, for tests of
// asynchronous operations. Work the coroutine hands to other pools comes back to this context.
#include "bridge/asio.hpp"

#include <exception>
#include <optional>
#include <utility>

namespace fl::testing {

template <class T>
T run_awaitable(asio::awaitable<T> task) {
    asio::io_context io;
    std::optional<T> result;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, T value) {
        failure = error;
        if (!error) result = std::move(value);
    });
    io.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace fl::testing
