#pragma once
// Where back-end subsystems send their named events for the web interface. The shell
// implements it; subsystems hold a reference and never need to know about windows.
#include <nlohmann/json.hpp>

#include <string_view>

namespace fl::platform {

class EventSink {
public:
    virtual ~EventSink() = default;
    // To every window. A failure to deliver is the sink's concern, never the sender's.
    virtual void emit_all(std::string_view event, const nlohmann::json& payload) = 0;
    // To the window with this label, when it exists.
    virtual void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace fl::platform
