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
        if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    Json parsed = Json::parse(line, watch, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || repeated || !parsed.is_object()) return std::nullopt;
    return parsed;
}

void handle_file(TetherState& state, platform::EventSink& events, const platform::Clock& clock,
                 const UsbHelperEvent& line) {
    const std::string name = line.name.value_or("photo");
    state.received_count.fetch_add(1);
    state.last_file_name.set(name);
    events.emit_all("tether-file-received",
                    {{"name", name}, {"path", line.path.value_or("")}, {"size", line.size.value_or(0)},
                     {"at", clock.unix_millis()}});
}

void handle_status(TetherState& state, platform::EventSink& events, const UsbHelperEvent& line,
                   std::uint32_t generation) {
    const std::optional<std::string> name =
        line.name && !line.name->empty() ? line.name : std::optional<std::string>{};
    const std::string word = line.state.value_or("");
    bool ready = false;
    std::string camera_state;
    std::optional<std::string> camera_name;
    {
        auto held_name = state.camera_name.lock();
        // A stop that came while this line was on its way must not be undone by it.
        if (state.generation.load() != generation) return;
        auto held_state = state.camera_state.lock();
        if (word == "waiting") {
            held_name->reset();
            *held_state = "waiting";
        } else if (word == "opening" || word == "connecting") {
            if (name) *held_name = name;
            *held_state = "connecting";
        } else if (word == "ready" || word == "connected") {
            if (name) *held_name = name;
            else if (!*held_name) *held_name = "Camera";
            *held_state = "ready";
        }
        ready = *held_state == "ready";
        camera_state = *held_state;
        camera_name = *held_name;
    }
    const bool has_message = line.message && !line.message->empty();
    if (has_message) state.detail.set(*line.message);
    events.emit_all("tether-camera", {{"connected", ready},
                                      {"state", camera_state},
                                      {"name", camera_name ? Json(*camera_name) : Json(nullptr)},
                                      {"message", has_message ? Json(*line.message) : Json(nullptr)}});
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
        if (!size->is_number_unsigned()) return std::nullopt;
        decoded.size = size->get<std::uint64_t>();
    }
    return decoded;
}

void apply_usb_helper_event(TetherState& state, platform::EventSink& events, const platform::Clock& clock,
                            std::string_view line, std::uint32_t generation) {
    if (state.generation.load() != generation) return;
    const auto decoded = decode_usb_helper_event(line);
    if (!decoded) return;
    if (decoded->event == "file") {
        handle_file(state, events, clock, *decoded);
    } else if (decoded->event == "error") {
        if (decoded->message && !decoded->message->empty()) state.detail.set(*decoded->message);
    } else if (decoded->event == "status") {
        handle_status(state, events, *decoded, generation);
    }
}

}  // namespace fl::tether
