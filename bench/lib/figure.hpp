// One benchmark figure beside its peer's, in the line every benchmark prints (see figure.sh):
//   LABEL | ours VALUE UNIT | peer NAME VALUE UNIT | ratio R
// where R > 1 always means ours is better, whichever way the unit runs.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace fl::bench {

enum class Better { Lower, Higher };

inline std::string shown(double value) {
    const double magnitude = std::fabs(value);
    if (value == std::trunc(value) && (magnitude >= 100 || value == 0)) return fmt::format("{:.0f}", value);
    if (magnitude >= 100) return fmt::format("{:.1f}", value);
    if (magnitude >= 1) return fmt::format("{:.2f}", value);
    return fmt::format("{:.3g}", value);
}

inline void figure(std::string_view label, std::string_view unit, double ours, std::string_view peer_name, double peer,
                   Better better) {
    const double num = better == Better::Lower ? peer : ours;
    const double den = better == Better::Lower ? ours : peer;
    const std::string ratio = den != 0 ? fmt::format("{:.2f}", num / den) : (num == 0 ? "1.00" : "inf");
    fmt::print("  {} | ours {} {} | peer {} {} {} | ratio {}\n", label, shown(ours), unit, peer_name, shown(peer), unit,
               ratio);
    std::fflush(stdout);
}

}  // namespace fl::bench
