#pragma once
// Small helpers for running system tools and reading their text output.
#include "platform/process_runner.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace fl::tether {

// A request that runs argv and only captures its output.
inline platform::ProcessRequest tool_request(std::vector<std::string> argv) {
    platform::ProcessRequest request;
    request.argv = std::move(argv);
    return request;
}

// ASCII white space trimmed from both ends.
std::string_view trim_blanks(std::string_view text);

// ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Lines ending at "\n", a "\r" just before it dropped; a last line without "\n" still counts.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace fl::tether
