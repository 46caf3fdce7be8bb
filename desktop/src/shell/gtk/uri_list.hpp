#pragma once
// The local paths of a text/uri-list offer (one URI a line, CR LF or LF, "#" lines are
// comments). Only file URIs of this machine count: "file:///…" or "file://localhost/…" or this
// machine's host name; their escapes are decoded. Other URIs and lines that do not decode
// (an escaped "/" or NUL, a relative path) are left out.
#include <string>
#include <string_view>
#include <vector>

namespace fl::shell::gtk {

std::vector<std::string> local_paths_from_uri_list(std::string_view text);

}  // namespace fl::shell::gtk
