/*
 * Converts the staging folder's JSON between bytes and values; the readers turn malformed text
 * into flags or an empty result instead of throwing.
 */
#include "finder/sidecar_text.hpp"

#include <nlohmann/json.hpp>

namespace fl::finder {

std::string sidecar_json(std::string_view destination, std::uint64_t size) {
    // ordered_json keeps insertion order, so path stays before size; dump() throws if destination
    // is not valid UTF-8.
    nlohmann::ordered_json value;
    value["path"] = destination;
    value["size"] = size;
    return value.dump();
}

SidecarText parse_upload_sidecar(std::string_view text) {
    SidecarText parsed;
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        parsed.invalid_json = true;
        return parsed;
    }
    if (!value.is_object()) return parsed;
    parsed.object = true;
    if (const auto path = value.find("path"); path != value.end() && path->is_string())
        parsed.path = path->get<std::string>();
    // 5 is accepted, while -1 and 5.0 leave size unset.
    if (const auto size = value.find("size"); size != value.end() && size->is_number_unsigned())
        parsed.size = size->get<std::uint64_t>();
    return parsed;
}

PathSet parse_orphans(std::string_view text) {
    PathSet names;
    const auto value = nlohmann::json::parse(text, nullptr, false);
    // Text that fails to parse is a discarded value, which is no array either.
    if (!value.is_array()) return names;
    for (const auto& name : value)
        if (name.is_string()) names.insert(name.get<std::string>());
    return names;
}

}  // namespace fl::finder
