/*
 * Turns one line of JSON into an event record, or into nothing. Parsing also watches for repeated
 * top-level keys; the known keys are then read one at a time with a type check. Unknown keys are
 * ignored, and missing or null ones leave their field unset, except the event word, which is
 * required.
 */
#include "tether/usb_helper_event.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace fl::tether {

namespace {

using Json = nlohmann::json;

// Fills `into` from the string value of key; false when the value has another type.
bool take_text(const Json& object, const char* key, std::optional<std::string>& into) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    into = found->get<std::string>();
    return true;
}

// The top-level object's keys must be distinct; the parser itself would keep the last one.
std::optional<Json> parse_without_repeats(std::string_view line) {
    bool repeated = false;
    std::set<std::string> seen;
    const auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 means the keys of the outermost object: {"name":"a","name":"b"} sets the flag,
        // while a repeat inside a nested object does not.
        if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value, tested below, instead of a
    // throw.
    Json parsed = Json::parse(line, watch, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || repeated || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

std::optional<UsbHelperEvent> decode_usb_helper_event(std::string_view line) {
    const auto object = parse_without_repeats(line);
    if (!object) return std::nullopt;
    std::optional<std::string> event;
    UsbHelperEvent decoded;
    if (!take_text(*object, "event", event) || !event) return std::nullopt;
    decoded.event = std::move(*event);
    if (!take_text(*object, "state", decoded.state) || !take_text(*object, "name", decoded.name) ||
        !take_text(*object, "path", decoded.path) || !take_text(*object, "message", decoded.message))
        return std::nullopt;
    if (const auto size = object->find("size"); size != object->end() && !size->is_null()) {
        // A size of -1 or 1.5 is refused, and so is an integer too large for 64 bits, which the
        // parser stores as floating point.
        if (!size->is_number_unsigned()) return std::nullopt;
        decoded.size = size->get<std::uint64_t>();
    }
    return decoded;
}

}  // namespace fl::tether
