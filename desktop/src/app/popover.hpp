#pragma once
// The status-bar window behaves as a popover under the tray icon: a click toggles it, losing
// focus hides it, with two grace windows so that the click that caused a blur does not reopen
// it at once and a fresh popover is not hidden by the focus shuffle of its own showing.
#include <cstdint>
#include <optional>
#include <vector>

namespace fl::app {

inline constexpr double kPopoverWidth = 340;
inline constexpr double kPopoverHeight = 520;

// The icon's rectangle as the tray reports it: physical pixels, or logical units to be
// multiplied by the window's scale factor.
struct IconRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool logical = false;
};

struct MonitorFrame {  // physical pixels
    double x = 0, y = 0, width = 0, height = 0;
};

struct PhysicalPoint {
    std::int64_t x = 0, y = 0;
    friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// Centred 6 px under the icon, kept 8 px inside the monitor holding the icon; opens upwards
// when it would reach too low.
PhysicalPoint place_status_bar_window(const IconRect& icon, double scale, const std::vector<MonitorFrame>& monitors);

// Top-right corner of the primary monitor, for an alert when no click has placed the icon yet.
PhysicalPoint alert_corner_position(const MonitorFrame& primary, double scale);

// The popover's three times (milliseconds since the Unix epoch) and the rules over them.
class PopoverTimes {
public:
    // A tray click on a hidden popover: false within 280 ms of a hide (the click that caused
    // the blur), else records the showing.
    bool may_show_on_click(std::uint64_t now);
    // The popover was hidden (blur, tray click, focus_main_window).
    void hidden(std::uint64_t now) { hidden_at_ = now; }
    // An alert showed the popover: blurs are ignored for 8 s.
    void shown_by_alert(std::uint64_t now);
    // A focus loss: true when it should hide the popover (which is then recorded).
    bool should_hide_on_blur(std::uint64_t now);

private:
    std::uint64_t shown_at_ = 0;
    std::uint64_t hidden_at_ = 0;
    std::uint64_t keep_until_ = 0;
};

}  // namespace fl::app
