/*
 * Brings a sign-in result from the pop-up to the main window. A delayed read posts to the main
 * thread, evaluates the read script there and passes the result through on_payload_script_result
 * to handle_oauth_fragment, which also takes text from a page address; the command skips that and
 * calls forward_oauth_payload directly. Both paths meet in forward_oauth_payload, where the flags
 * in app.oauth decide: a login flow must have started, the pop-up must not be resetting, and
 * payload_forwarded lets one delivery through until it is cleared.
 */
#include "app/oauth_payload.hpp"

#include "app/oauth_origin.hpp"
#include "app/oauth_scripts.hpp"
#include "platform/utf8.hpp"
#include "shell/args.hpp"

#include <fmt/format.h>

#include <thread>

namespace fl::app {

namespace {

constexpr std::string_view kPopup = "oauth-signin";

// An object whose tokens.accessToken is a non-empty string.
bool holds_token(const nlohmann::json& holder) {
    if (!holder.is_object()) return false;
    const auto tokens = holder.find("tokens");
    if (tokens == holder.end() || !tokens->is_object()) return false;
    const auto token = tokens->find("accessToken");
    return token != tokens->end() && token->is_string() && !token->get_ref<const std::string&>().empty();
}

// A key name as it may be logged: printable ASCII only, cut to 40 characters.
std::string lossy_key(std::string_view key) {
    std::string out;
    for (char c : key.substr(0, 40)) out += c >= 0x20 && c < 0x7F ? c : '?';
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What a payload was, for the log, without any of its values: they may hold a token.
std::string payload_outline(std::size_t length, const nlohmann::json& value) {
    std::string keys;
    if (value.is_object())
        for (const auto& item : value.items()) keys += (keys.empty() ? "" : ",") + lossy_key(item.key());
    return fmt::format("{} bytes, keys: {}", length, keys.empty() ? "none" : keys);
}

void log_not_oauth(std::string_view text, const nlohmann::json& parsed) {
    fmt::print(stderr, "[oauth] completion payload is not valid OAuth JSON ({})\n", payload_outline(text.size(), parsed));
}

// Through the sink: a reader thread may finish after the shell has gone.
void hide_popup_later(AppContext& app) {
    app.events->post([](shell::Shell& shell) {
        if (auto popup = shell.window(kPopup)) popup->hide();
    });
}

}  // namespace

bool is_oauth_completion(const nlohmann::json& value) {
    if (!value.is_object()) return false;
    if (const auto error = value.find("error"); error != value.end() && !error->is_null()) return true;
    if (holds_token(value)) return true;
    const auto data = value.find("data");
    if (data == value.end() || !data->is_object()) return false;
    if (holds_token(*data)) return true;
    // At this depth only a token counts; a non-null error is looked for on the value itself and
    // nowhere deeper.
    const auto inner = data->find("data");
    return inner != data->end() && holds_token(*inner);
}

std::string percent_decoded_or_same(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after it, so "%2F" gives 2 * 16 + 15 = 47, a slash, while
        // "%zz" or a "%4" at the end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return platform::is_valid_utf8(decoded) ? decoded : std::string{text};
}

bool handle_oauth_fragment(AppContext& app, std::string_view text) {
    if (text.empty() || text == "null") return false;
    const auto decoded = percent_decoded_or_same(text);
    auto parsed = nlohmann::json::parse(decoded, nullptr, false);
    // Decoding can break JSON that was not escaped: a literal %22 inside a string value becomes a
    // quote that ends the string early. The text as received is therefore tried second.
    if (parsed.is_discarded()) parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        log_not_oauth(text, nullptr);
        return false;
    }
    // With a data key only its value is judged and sent on, so
    // {"data":{"tokens":{"accessToken":"t"}}} delivers the inner object, with tokens at its top.
    nlohmann::json candidate = parsed.is_object() && parsed.contains("data") ? parsed["data"] : parsed;
    if (!is_oauth_completion(candidate)) {
        log_not_oauth(text, parsed);
        return false;
    }
    // True from here means a completion was recognised; forward_oauth_payload may still drop it,
    // and the caller does not learn that.
    forward_oauth_payload(app, candidate, app.hosts.signin_origin);
    return true;
}

void forward_oauth_payload(AppContext& app, const nlohmann::json& candidate, const std::string& origin) {
    auto& flags = app.oauth;
    if (!flags.login_flow_started.load() || flags.popup_resetting.load()) {
        fmt::print(stderr, "[oauth] ignoring OAuth payload before login flow started\n");
        return;
    }
    if (!is_oauth_completion(candidate)) {
        fmt::print(stderr, "[oauth] ignoring non-completion OAuth payload ({})\n",
                   payload_outline(candidate.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size(), candidate));
        return;
    }
    if (!completion_from_sign_in_service(app)) return;
    // exchange tests and sets in one step, so of two threads arriving together just one emits. It
    // comes after the other checks because a payload they refuse must not use up the flow's single
    // delivery.
    if (flags.payload_forwarded.exchange(true)) {
        fmt::print(stderr, "[oauth] skipping duplicate forward to main window\n");
        return;
    }
    try {
        app.shell->emit_to("main", "memberstack-oauth-message", {{"data", candidate}, {"origin", origin}});
    } catch (const std::exception& error) {
        fmt::print(stderr, "[oauth] emit to main failed: {}\n", error.what());
        // Nothing was delivered, so the slot is given back and a later payload of the same flow
        // can try again.
        flags.payload_forwarded.store(false);
        return;
    }
    fmt::print(stderr, "[oauth] forwarded login message to main window\n");
    hide_popup_later(app);
}

void on_payload_script_result(AppContext& app, const std::expected<nlohmann::json, std::string>& result) {
    if (!result) {
        fmt::print(stderr, "[oauth] completion page has no OAuth payload yet\n");
        return;
    }
    const std::string text = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.empty() || text == "null") {
        fmt::print(stderr, "[oauth] completion page has no OAuth payload yet\n");
        return;
    }
    // A string result is taken without its JSON quotes, because its content is what gets decoded
    // and parsed next; other values go on as their dump.
    const std::string taken = result->is_string() ? result->get<std::string>() : text;
    if (!taken.empty()) handle_oauth_fragment(app, taken);
}

void read_popup_payload(AppContext& app) {
    app.events->post([&app](shell::Shell& shell) {
        auto popup = shell.window(kPopup);
        if (!popup) return;
        popup->evaluate_with_result(std::string{oauth_read_payload_script()},
                                    [&app](std::expected<nlohmann::json, std::string> result) {
                                        on_payload_script_result(app, result);
                                    });
    });
}

void start_delayed_read(AppContext& app, std::chrono::milliseconds delay, SkipRead skip) {
    app.start_reader([&app, delay, skip] {
        // The wait blocks this reader, not the main thread. The flag is looked at after the sleep,
        // so a flow opened during the wait counts.
        app.clock.sleep_for(delay);
        if (skip == SkipRead::WhileResetting && app.oauth.popup_resetting.load()) return;
        read_popup_payload(app);
    });
}

void forward_oauth_message(AppContext& app, shell::Invocation& call) {
    auto data = shell::required_arg<nlohmann::json>(call, "data");
    if (!data) return call.responder.fail(data.error());
    auto origin = shell::required_arg<std::string>(call, "origin");
    if (!origin) return call.responder.fail(origin.error());
    // The origin argument is only copied into the event; the origin check uses the page recorded
    // for the pop-up. The command answers ok even when the payload is dropped.
    forward_oauth_payload(app, *data, *origin);
    call.responder.ok();
}

}  // namespace fl::app
