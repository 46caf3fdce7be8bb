#pragma once
// One JSON line of the USB camera tool and what it does to the tether state. Decoding is strict:
// a line that is not one JSON object, has a value of the wrong type for a known key, repeats a
// key or has anything but white space after the object is ignored as a whole.
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "tether/tether_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::tether {

struct UsbHelperEvent {
    std::string event;
    std::optional<std::string> state;
    std::optional<std::string> name;
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
    std::optional<std::string> message;
};

std::optional<UsbHelperEvent> decode_usb_helper_event(std::string_view line);

// Handles one line read by the reader of the given generation: ignored once a stop or a newer
// start has changed the state's generation. Sends tether-camera and tether-file-received.
void apply_usb_helper_event(TetherState& state, platform::EventSink& events, const platform::Clock& clock,
                            std::string_view line, std::uint32_t generation);

}  // namespace fl::tether
