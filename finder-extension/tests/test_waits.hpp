#pragma once
// Small helpers of the extension's tests: waiting for what arrives a moment later, and counting
// what a folder holds.
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fl::finder_extension::testing {

// Whether done() became true within limit, looked at every few milliseconds.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds{20}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return true;
}

// The entries directly in folder; 0 when it cannot be read.
inline std::size_t entries(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++count;
    return count;
}

}  // namespace fl::finder_extension::testing
