#include "finder_error_buffer.hpp"

#include <algorithm>
#include <mutex>

#include "platform/utf8.hpp"

namespace fl::finder_domain {
namespace {

// Static storage is zero-filled before any code runs and lives as long as the process, so the
// pointer handed out stays valid even for a caller that reads it during exit.
char error_buffer[error_buffer_size];
std::mutex error_buffer_mutex;

}  // namespace

void store_finder_error(std::string_view text) {
    constexpr std::size_t max_text = error_buffer_size - 1;
    const std::string_view kept =
        platform::is_valid_utf8(text) ? platform::utf8_prefix(text, max_text) : text.substr(0, max_text);
    std::lock_guard lock(error_buffer_mutex);
    std::fill(std::begin(error_buffer), std::end(error_buffer), '\0');
    std::copy(kept.begin(), kept.end(), error_buffer);
}

const char* last_finder_error() { return error_buffer; }

}  // namespace fl::finder_domain
