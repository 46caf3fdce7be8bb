/*
 * Hands out the pop-up's three page scripts from the files compiled into the program. The first
 * request loads them all and keeps them for the life of the process, which is why two getters can
 * return views; the bridge is copied because the origin is written into it. A missing or damaged
 * file throws std::logic_error, whichever script was asked for.
 */
#include "app/oauth_scripts.hpp"

#include "config/embedded_file.hpp"

#include <nlohmann/json.hpp>

#include <span>
#include <stdexcept>

namespace fl::config {
std::span<const EmbeddedFile> oauth_scripts();  // generated from app/oauth/*.js
}

namespace fl::app {

namespace {

const std::string& script(std::string_view name) {
    static const auto load = [](std::string_view path) {
        const auto* file = config::find_embedded(config::oauth_scripts(), path);
        if (!file) throw std::logic_error("a sign-in script is missing from the build");
        auto text = config::file_contents(*file);
        if (!text) throw std::logic_error("a sign-in script is damaged");
        return *text;
    };
    static const std::string bridge = load("bridge.js");
    static const std::string reset = load("reset.js");
    static const std::string read = load("read_payload.js");
    if (name == "bridge") return bridge;
    if (name == "reset") return reset;
    return read;
}

}  // namespace

std::string oauth_bridge_script(std::string_view signin_origin) {
    std::string text = script("bridge");
    const std::string placeholder = "\"__FL_SIGNIN_ORIGIN__\"";
    // The placeholder includes its quotes because dump() supplies its own and escapes the text
    // between them.
    if (const auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), nlohmann::json(std::string{signin_origin}).dump());
    return text;
}

std::string_view oauth_reset_script() { return script("reset"); }
std::string_view oauth_read_payload_script() { return script("read_payload"); }

}  // namespace fl::app
