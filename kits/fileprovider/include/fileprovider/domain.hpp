#pragma once
// A File Provider domain: one drive the system shows in the Finder sidebar, named by an
// identifier that stays the same across launches and a display name the user sees.
#include <string>

namespace fl::fileprovider {

struct Domain {
    std::string identifier;
    std::string display_name;

    bool operator==(const Domain&) const = default;
};

}  // namespace fl::fileprovider
