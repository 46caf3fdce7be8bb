// The library's C boundary. Nothing may be thrown through it, so each domain call runs inside one
// filter that turns a thrown exception into a failure with a stored text.
#include <exception>
#include <fmt/format.h>

#include "ferrylane_finder.h"
#include "finder_domain.hpp"
#include "finder_error_buffer.hpp"

namespace {

template <typename Call>
std::int32_t c_api_filter(Call call) noexcept {
    try {
        return call();
    } catch (const std::exception& error) {
        try {
            fl::finder_domain::store_finder_error(fmt::format("Could not reach Finder: {}", error.what()));
        } catch (...) {
            fl::finder_domain::store_finder_error("Could not reach Finder.");
        }
    } catch (...) {
        fl::finder_domain::store_finder_error("Could not reach Finder.");
    }
    return 1;
}

}  // namespace

extern "C" {

int32_t fl_finder_add_domain(void) {
    return c_api_filter([] { return fl::finder_domain::add_domain(fl::finder_domain::finder_wait_limit); });
}

int32_t fl_finder_remove_domain(void) {
    return c_api_filter([] { return fl::finder_domain::remove_domain(fl::finder_domain::finder_wait_limit); });
}

int32_t fl_finder_signal_working_set(void) {
    // The signal reports nothing, not even a failure to queue it, and leaves the text alone.
    try {
        fl::finder_domain::signal_working_set();
    } catch (...) {
    }
    return 0;
}

const char* fl_finder_last_error(void) { return fl::finder_domain::last_finder_error(); }

}  // extern "C"
