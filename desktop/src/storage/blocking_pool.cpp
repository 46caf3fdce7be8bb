#include "storage/blocking_pool.hpp"

namespace fl::storage {

namespace {
// 32 slots at most, plus the service calls and quota checks around them.
constexpr std::size_t kThreads = 48;
}  // namespace

asio::thread_pool& blocking_pool() {
    static asio::thread_pool pool{kThreads};
    return pool;
}

}  // namespace fl::storage
