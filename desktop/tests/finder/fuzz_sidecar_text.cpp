// The staging folder's readers over arbitrary bytes: a sidecar reads as what the JSON library
// sees in the same bytes, a sidecar written from what was read reads back the same, and the
// orphan names are exactly the strings of a JSON array.
#include "finder/sidecar_text.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = nlohmann::json::parse(text, nullptr, false);

    const fl::finder::SidecarText sidecar = fl::finder::parse_upload_sidecar(text);
    check(sidecar.invalid_json == document.is_discarded());
    check(sidecar.object == document.is_object());
    if (sidecar.path && sidecar.size) {
        const auto again = fl::finder::parse_upload_sidecar(fl::finder::sidecar_json(*sidecar.path, *sidecar.size));
        check(again.path == sidecar.path && again.size == sidecar.size);
    }

    const fl::finder::PathSet orphans = fl::finder::parse_orphans(text);
    std::size_t strings = 0;
    if (document.is_array())
        for (const auto& name : document)
            if (name.is_string()) {
                check(orphans.contains(name.get<std::string>()));
                ++strings;
            }
    check(orphans.size() <= strings);
    return 0;
}
