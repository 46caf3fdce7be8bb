#pragma once
// Small helpers for turning system errors into the plain texts that commands report.
#include <string>
#include <system_error>

namespace fl::platform {

// The system's own description of an errno value ("No such file or directory").
inline std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace fl::platform
