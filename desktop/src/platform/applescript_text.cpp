/*
 * Escapes in a single pass, so a backslash added before a quote is never itself doubled.
 */
#include "platform/applescript_text.hpp"

namespace fl::platform {

std::string applescript_escaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace fl::platform
