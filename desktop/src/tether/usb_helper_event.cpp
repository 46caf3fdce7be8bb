/*
 * Applies one line of the USB tool's output to the shared tether record and tells the windows
 * about it. A line from an outdated generation is dropped before decoding; the rest are dispatched
 * on their event word. File lines update the count and the last name, status lines drive the
 * camera's name and state, and error lines only store a detail. Other event words change nothing.
 */
#include "tether/usb_helper_event.hpp"

#include <nlohmann/json.hpp>


namespace fl::tether {

namespace {

using Json = nlohmann::json;

void handle_file(TetherState& state, platform::EventSink& events, const platform::Clock& clock,
                 const UsbHelperEvent& line) {
    // Only a missing or null name becomes "photo"; an empty string is kept as it is.
    const std::string name = line.name.value_or("photo");
    state.received_count.fetch_add(1);
    state.last_file_name.set(name);
    events.emit_all("tether-file-received",
                    {{"name", name}, {"path", line.path.value_or("")}, {"size", line.size.value_or(0)},
                     {"at", clock.unix_millis()}});
}

void handle_status(TetherState& state, platform::EventSink& events, const UsbHelperEvent& line,
                   std::uint32_t generation) {
    // An empty name counts as missing, so it cannot replace a name already known.
    const std::optional<std::string> name =
        line.name && !line.name->empty() ? line.name : std::optional<std::string>{};
    const std::string word = line.state.value_or("");
    bool ready = false;
    std::string camera_state;
    std::optional<std::string> camera_name;
    {
        // The generation is read again under this lock because the caller's check may be out of
        // date by now. The lock stays held while the state lock is taken, so name and state change
        // as a pair.
        auto held_name = state.camera_name.lock();
        // A stop that came while this line was on its way must not be undone by it.
        if (state.generation.load() != generation) return;
        auto held_state = state.camera_state.lock();
        // An unknown or missing word matches no branch: name and state stay, and the event below
        // repeats them. A "ready" without a name keeps the one stored while connecting and uses
        // "Camera" only when there is none.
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
        // Copied under the locks so that the event can be sent after both are released.
        ready = *held_state == "ready";
        camera_state = *held_state;
        camera_name = *held_name;
    }
    // Without a message the earlier detail stays stored, while the event carries null.
    const bool has_message = line.message && !line.message->empty();
    if (has_message) state.detail.set(*line.message);
    events.emit_all("tether-camera", {{"connected", ready},
                                      {"state", camera_state},
                                      {"name", camera_name ? Json(*camera_name) : Json(nullptr)},
                                      {"message", has_message ? Json(*line.message) : Json(nullptr)}});
}

}  // namespace

void apply_usb_helper_event(TetherState& state, platform::EventSink& events, const platform::Clock& clock,
                            std::string_view line, std::uint32_t generation) {
    if (state.generation.load() != generation) return;
    const auto decoded = decode_usb_helper_event(line);
    if (!decoded) return;
    if (decoded->event == "file") {
        handle_file(state, events, clock, *decoded);
    } else if (decoded->event == "error") {
        // No event is sent for an error; its text reaches the page through the detail of the next
        // status snapshot.
        if (decoded->message && !decoded->message->empty()) state.detail.set(*decoded->message);
    } else if (decoded->event == "status") {
        handle_status(state, events, *decoded, generation);
    }
}

}  // namespace fl::tether
