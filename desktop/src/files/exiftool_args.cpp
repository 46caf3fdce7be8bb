#include "files/exiftool_args.hpp"

namespace fl::files {

namespace {

bool is_perl_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':';
}

// ExifTool reads a plain line with its leading white space, its line ends and, in an option
// of the form "-TAG=VALUE", the blanks around "=" and one blank after it removed.
bool survives_plain_line(std::string_view argument) {
    if (argument.empty() || is_perl_space(argument.front()) || argument.front() == '#') return false;
    if (argument.find_first_of("\r\n") != std::string_view::npos) return false;
    if (argument.front() != '-') return true;
    std::size_t at = 1;
    while (at < argument.size() && is_tag_char(argument[at])) ++at;
    if (at < argument.size() && argument[at] == '#') ++at;
    // Any blank where the option's name ends could be taken away.
    if (at < argument.size() && is_perl_space(argument[at])) return false;
    if (at < argument.size() && (argument[at] == '+' || argument[at] == '-' || argument[at] == '<')) ++at;
    if (at < argument.size() && argument[at] == '=') return at + 1 >= argument.size() || argument[at + 1] != ' ';
    return true;
}

}  // namespace

std::optional<std::string> argument_line(std::string_view argument) {
    if (argument.find('\0') != std::string_view::npos) return std::nullopt;
    if (survives_plain_line(argument)) return std::string{argument};
    if (argument.find_first_of("$@") != std::string_view::npos) return std::nullopt;
    std::string line = "#[CSTR]";
    for (const char c : argument) {
        switch (c) {
            case '\\': line += "\\\\"; break;
            case '"': line += "\\\""; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            case '\t': line += "\\t"; break;
            default: line += c;
        }
    }
    return line;
}

}  // namespace fl::files
