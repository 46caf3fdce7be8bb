#include "bridge/bridge_token.hpp"

#include "bridge/bridge_text.hpp"
#include "platform/temp_file.hpp"

#include <fmt/format.h>

namespace fl::bridge {

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::string_view kBearer = "Bearer ";

// Examines every byte pair so the time taken says nothing about where a guess goes wrong.
bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    // Keep the compiler from turning the loop into an early exit.
    asm volatile("" : "+r"(difference));
    return difference == 0;
}

}  // namespace

std::expected<std::string, std::string> new_bridge_token() {
    auto token = platform::random_hex(kTokenBytes);
    if (!token) return std::unexpected(fmt::format("Could not make the Finder bridge token: {}", token.error()));
    return token;
}

BridgeError bridge_unauthenticated() {
    return BridgeError::unauthenticated("Open Ferry Lane Desktop and turn the Mac drive on.");
}

std::expected<void, BridgeError> check_bridge_token(const BridgeHeaders& headers, std::string_view token) {
    const std::string_view value = header_value(headers, "authorization");
    std::string_view presented;
    if (value.starts_with(kBearer)) presented = trim_unicode(value.substr(kBearer.size()));
    // An empty bridge token would let an empty presentation through; it never exists, but a
    // refusal costs nothing.
    if (token.empty() || !same_bytes(presented, token)) return std::unexpected(bridge_unauthenticated());
    return {};
}

std::expected<nlohmann::json, BridgeError> parse_bridge_json(std::string_view body) {
    if (body.empty()) return nlohmann::json{};
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::unexpected(BridgeError::bad_request("The request was not valid JSON."));
    return value;
}

}  // namespace fl::bridge
