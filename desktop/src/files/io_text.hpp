#pragma once
// The one form in which file commands report a failed system call: the system's description,
// then " (os error N)", so the user sees the cause and support sees the number.
#include <string>
#include <string_view>

namespace fl::files {

// "No such file or directory (os error 2)".
std::string io_text(int error);

// prefix + io_text(error): "Could not read file: No such file or directory (os error 2)".
std::string io_text(std::string_view prefix, int error);

}  // namespace fl::files
