// Arbitrary text through the Storage path rules: a path that is accepted is canonical (below
// "/Storage", with no empty, ".", ".." or NUL segment) and is accepted again. Blanks are
// trimmed from the whole text only, so an accepted path may end in a segment such as "..\v"
// that a second pass trims to ".."; that pass is only required to accept paths that do not
// end in white space.
#include "bridge/bridge_text.hpp"
#include "bridge/storage_path.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    if (auto path = fl::bridge::normalize_storage_path(input)) {
        if (*path != "/Storage" && !path->starts_with("/Storage/")) std::abort();
        if (path->find('\0') != std::string::npos || path->find('\\') != std::string::npos) std::abort();
        if (path->find("//") != std::string::npos || path->ends_with("/")) std::abort();
        if (path->find("/./") != std::string::npos || path->ends_with("/.")) std::abort();
        if (path->find("/../") != std::string::npos || path->ends_with("/..")) std::abort();
        if (fl::bridge::trim_unicode(*path) == *path && !fl::bridge::normalize_storage_path(*path)) std::abort();
    }
    (void)fl::bridge::query_storage_path(input);
    (void)fl::bridge::storage_path_name(input);
    return 0;
}
