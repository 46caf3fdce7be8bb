/*
 * Works out where the status bar window goes and when it may show or hide. Positions are computed
 * in physical pixels and rounded last. PopoverTimes reads no clock: the caller passes the time in
 * milliseconds, and the show, alert and blur methods share the stored times, so each decision
 * depends on the calls before it.
 */
#include "app/popover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fl::app {

namespace {
constexpr double kGapBelowIcon = 6;
constexpr double kScreenMargin = 8;
constexpr double kAlertRightMargin = 12;
constexpr std::uint64_t kReopenGraceMs = 280;
constexpr std::uint64_t kBlurGraceMs = 400;
constexpr std::uint64_t kAlertKeepMs = 8000;

// Gives 0 when now is earlier than the stored time, where unsigned subtraction would wrap to a
// huge age and pass any grace period.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

bool contains(const MonitorFrame& frame, double x, double y) {
    return frame.x <= x && x <= frame.x + frame.width && frame.y <= y && y <= frame.y + frame.height;
}

PhysicalPoint rounded(double x, double y) {
    return {static_cast<std::int64_t>(std::llround(x)), static_cast<std::int64_t>(std::llround(y))};
}
}  // namespace

PhysicalPoint place_status_bar_window(const IconRect& icon, double scale, const std::vector<MonitorFrame>& monitors) {
    // At scale 2 a logical x of 100 becomes 200, while a physical one stays 100. The window size
    // is scaled in both cases.
    const double factor = icon.logical ? scale : 1.0;
    const double ix = icon.x * factor, iy = icon.y * factor, iw = icon.width * factor, ih = icon.height * factor;
    const double width = kPopoverWidth * scale, height = kPopoverHeight * scale;
    double x = ix + (iw - width) / 2;
    double y = iy + ih + kGapBelowIcon;

    const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                      [&](const MonitorFrame& frame) { return contains(frame, ix, iy); });
    if (monitor != monitors.end()) {
        const MonitorFrame& m = *monitor;
        // Without room below, the window goes above the icon, but no higher than the top margin.
        if (y + height > m.y + m.height - kScreenMargin) y = std::max(iy - height - kGapBelowIcon, m.y + kScreenMargin);
        x = std::max(x, m.x + kScreenMargin);
        // The outer max lets the left margin win when the window is wider than the monitor allows.
        if (x + width > m.x + m.width - kScreenMargin) x = std::max(m.x + m.width - kScreenMargin - width, m.x + kScreenMargin);
    }
    return rounded(x, y);
}

PhysicalPoint alert_corner_position(const MonitorFrame& primary, double scale) {
    return rounded(primary.x + primary.width - kPopoverWidth * scale - kAlertRightMargin, primary.y + kScreenMargin);
}

bool PopoverTimes::may_show_on_click(std::uint64_t now) {
    // Hidden at 1000, a click at 1279 is refused and one at 1280 shows the window. Without this, a
    // click that had just hidden it by blur would open it again.
    if (since(now, hidden_at_) < kReopenGraceMs) return false;
    shown_at_ = now;
    return true;
}

void PopoverTimes::shown_by_alert(std::uint64_t now) {
    shown_at_ = now;
    // The sum is capped at the largest value, since a wrapped one would end the keep time at once.
    keep_until_ = now > std::numeric_limits<std::uint64_t>::max() - kAlertKeepMs ? std::numeric_limits<std::uint64_t>::max()
                                                                                   : now + kAlertKeepMs;
}

bool PopoverTimes::should_hide_on_blur(std::uint64_t now) {
    // After an alert at 10000, a blur at 17999 is ignored and one at 18000 hides the window.
    if (now < keep_until_) return false;
    if (since(now, shown_at_) < kBlurGraceMs) return false;
    hidden_at_ = now;
    return true;
}

}  // namespace fl::app
