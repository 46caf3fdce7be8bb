#include "shell/navigation.hpp"

#include "shell/page_protocol.hpp"

#include <cctype>
#include <string>

namespace fl::shell {
namespace {

std::string lower_scheme(std::string_view url) {
    std::string scheme{url.substr(0, scheme_length(url))};
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// "about:blank" and "about:srcdoc", with or without a fragment: the bridge's own blank page and
// the inline frames that provider pages use.
bool is_blank_page(std::string_view url) {
    // Without a "#", npos as the length keeps the whole address. A query is not cut off, so
    // "about:blank?x" is no blank page.
    const auto cut = url.find('#');
    const std::string_view page = url.substr(0, cut);
    return page == "about:blank" || page == "about:srcdoc";
}

}  // namespace

std::string_view::size_type scheme_length(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return 0;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return colon;
}

NavigationDecision decide_navigation(NavigationPolicy policy, std::string_view url) {
    const std::string scheme = lower_scheme(url);
    if (policy == NavigationPolicy::HttpsOnly)
        return scheme == "https" || is_blank_page(url) ? NavigationDecision::Load : NavigationDecision::Refuse;
    // Tested before the https case, so the app's own pages never go to the opener.
    if (is_app_url(url)) return NavigationDecision::Load;
    return scheme == "https" ? NavigationDecision::OpenOutside : NavigationDecision::Refuse;
}

}  // namespace fl::shell
