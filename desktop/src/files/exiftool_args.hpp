#pragma once
// How one argument travels to a warm ExifTool as one line of its argument stream. A plain line
// loses leading blanks, breaks at line feeds and is a comment after "#", so anything a plain
// line would change goes as a C-string line ("#[CSTR]" with C escapes). ExifTool 12.57 keeps a
// backslash before "$" and "@" in C-string lines, so an argument that needs one and holds
// either has no line form: the caller then runs a process of its own with an argument vector.
#include <optional>
#include <string>
#include <string_view>

namespace fl::files {

// The line, without its line feed, or none when no line carries the argument unchanged.
std::optional<std::string> argument_line(std::string_view argument);

}  // namespace fl::files
