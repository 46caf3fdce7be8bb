#include "shell/page_protocol.hpp"

#include "fl/settings.hpp"
#include "net/url.hpp"
#include "platform/temp_file.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace fl::shell {
namespace {

constexpr std::string_view boot_placeholder = "__FERRY_BOOT__";

std::string with_slash() { return fmt::format("{}/", app_origin); }

}  // namespace

std::string resolve_address(std::string_view address) {
    if (address == "about:blank" || address.find("://") != std::string_view::npos) return std::string(address);
    while (!address.empty() && address.front() == '/') address.remove_prefix(1);
    return fmt::format("{}/{}", app_origin, address);
}

bool is_app_url(std::string_view url) { return url.starts_with(with_slash()) || url == app_origin; }

std::string app_path(std::string_view url) {
    if (!is_app_url(url)) return {};
    url.remove_prefix(std::min(url.size(), with_slash().size()));
    if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
    return url.empty() ? std::string("index.html") : std::string(url);
}

std::string page_bootstrap(std::span<const config::EmbeddedFile> scripts, std::string_view label,
                           std::string_view token, std::string_view origin_prefix) {
    const std::string boot = nlohmann::json{{"label", label}, {"origin", origin_prefix}, {"token", token}}.dump();
    std::string out;
    for (const auto& file : scripts) {
        auto text = config::file_contents(file);
        if (!text) continue;
        if (auto at = text->find(boot_placeholder); at != std::string::npos) text->replace(at, boot_placeholder.size(), boot);
        out += *text;
        out += "\n";
    }
    return out;
}

namespace {

// Text that JSON carries as it is: printable ASCII without a quote or a backslash.
bool needs_no_escape(std::string_view text) {
    bool plain = true;
    for (const char c : text) plain &= c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    return plain;
}

}  // namespace

std::string answer_text(const std::expected<nlohmann::json, std::string>& result) {
    // Whole files answer as base64 text of many megabytes: written out directly, since the
    // general writer copies the value into the answer and then escapes it one byte at a time.
    if (result && result->is_string()) {
        const auto& text = result->get_ref<const std::string&>();
        if (needs_no_escape(text)) {
            constexpr std::string_view head = R"({"ok":true,"value":")", tail = R"("})";
            std::string out;
            out.reserve(head.size() + text.size() + tail.size());
            out.append(head).append(text).append(tail);
            return out;
        }
    }
    nlohmann::json answer = {{"ok", result.has_value()},
                             {"value", result ? *result : nlohmann::json(result.error())}};
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_script(std::uint64_t handler, const nlohmann::json& event) {
    return fmt::format("window.__FERRY_LANE__&&window.__FERRY_LANE__.__event({},{});", handler,
                       event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<nlohmann::json> parse_event_script(std::string_view script) {
    constexpr std::string_view name = "__event(";
    const auto at = script.rfind(name);
    if (at == std::string_view::npos || !script.ends_with(");")) return std::nullopt;
    const auto inner = script.substr(at + name.size(), script.size() - at - name.size() - 2);
    auto json = nlohmann::json::parse("[" + std::string(inner) + "]", nullptr, false);
    if (!json.is_array() || json.size() != 2) return std::nullopt;
    return json;
}

std::string new_page_token() {
    auto token = platform::random_hex(32);
    // Without randomness no page could be trusted; that is not a state to run in.
    if (!token) throw std::runtime_error("no randomness for the page secret: " + token.error());
    return *token;
}

std::string content_security_policy() {
    // Scripts and frames only from the app itself; styles, fonts and images also from the few
    // hosts the interface names in the build settings; network calls go through the shell,
    // except the sign-in service's own library.
    const auto sources = [](const auto& hosts) {
        std::string text;
        for (std::string_view host : hosts) text += fmt::format(" https://{}", host);
        return text;
    };
    // The image proxy's resized thumbnails load as plain images.
    std::string image_sources = sources(fl::settings::web_image_hosts);
    if (const auto proxy = net::parse_url(fl::settings::image_proxy_base)) image_sources += fmt::format(" https://{}", proxy->host);
    return fmt::format(
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'{}; "
        "img-src 'self' data: blob:{}; font-src 'self' data:{}; connect-src 'self' {}; "
        "frame-src 'none'; frame-ancestors 'none'; object-src 'none'; base-uri 'none'; form-action 'none'",
        sources(fl::settings::web_style_hosts), image_sources,
        sources(fl::settings::web_font_hosts), fl::settings::sign_in_api_domain);
}

}  // namespace fl::shell
