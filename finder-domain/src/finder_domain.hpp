#pragma once
// The Finder drive's domain and the three operations behind the library's C functions. The
// domain is built afresh for every call; the library keeps nothing between calls but the
// last-error text and the re-import flag in the standard user defaults.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "fileprovider/domain.hpp"

namespace fl::finder_domain {

inline constexpr std::string_view domain_identifier = "com.ferrylane.desktop.storage";
inline constexpr std::string_view domain_display_name = "Ferry Lane";
inline constexpr std::string_view reimport_flag_key = "FerryLaneFinderDidReimportRoot";
inline constexpr std::chrono::milliseconds finder_wait_limit{30'000};

inline constexpr std::string_view needs_macos_13_text = "Ferry Lane in Finder needs macOS 13 or later.";
inline constexpr std::string_view add_timeout_text = "Finder did not finish adding Ferry Lane.";
inline constexpr std::string_view remove_timeout_text = "Finder did not finish removing Ferry Lane.";

fileprovider::Domain ferry_lane_domain();

// Adds the domain and waits up to wait_limit. 0 when added or already present; after a
// successful add it also signals the sign-in errors resolved and, once per user, re-imports
// the root. 1 with a stored text otherwise. A completion that arrives after the time-out may
// still signal and re-import, but stores no text.
std::int32_t add_domain(std::chrono::milliseconds wait_limit);

// Removes the domain and waits up to wait_limit. 0 when removed, already gone, or before
// macOS 13; 1 with a stored text otherwise.
std::int32_t remove_domain(std::chrono::milliseconds wait_limit);

// Queues the working-set signal on the main queue; always 0.
std::int32_t signal_working_set();

}  // namespace fl::finder_domain
