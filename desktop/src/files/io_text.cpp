/*
 * Formats errno values as text; the prefixed form adds no separator, so callers include their own.
 */
#include "files/io_text.hpp"

#include "platform/errors.hpp"

#include <fmt/format.h>

namespace fl::files {

std::string io_text(int error) { return fmt::format("{} (os error {})", platform::errno_text(error), error); }

std::string io_text(std::string_view prefix, int error) { return fmt::format("{}{}", prefix, io_text(error)); }

}  // namespace fl::files
