#pragma once
// The library's last-error text: one process-wide buffer of 512 bytes that callers read through
// a plain pointer right after a failed call.
#include <cstddef>
#include <string_view>

namespace fl::finder_domain {

inline constexpr std::size_t error_buffer_size = 512;

// Zeroes the whole buffer, then copies the longest prefix of text that fits in 511 bytes and
// does not end inside a UTF-8 character (a text that is not valid UTF-8 is cut at 511 bytes).
// Stores are serialised; the buffer always ends in a NUL.
void store_finder_error(std::string_view text);

// The buffer itself; empty until the first store.
const char* last_finder_error();

}  // namespace fl::finder_domain
