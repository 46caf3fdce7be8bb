#pragma once
// Where a page may take its window. App windows stay on the app's own scheme: an https link is
// handed to the shell's link opener (the browser, under the app's link rules) and anything else
// (a dropped file, a data: or http: address) is refused. The sign-in pop-up may load https pages
// and the blank page its bridge moves to.
#include <string_view>

namespace fl::shell {

enum class NavigationPolicy { AppOnly, HttpsOnly };
enum class NavigationDecision { Load, OpenOutside, Refuse };

NavigationDecision decide_navigation(NavigationPolicy policy, std::string_view url);

// The length of an address's scheme, the text before its ":"; 0 when it has none.
std::string_view::size_type scheme_length(std::string_view url);

}  // namespace fl::shell
