#include "bridge/routes/route_call.hpp"

namespace fl::bridge::routes {

std::string json_text(const nlohmann::json& value) {
    // Text from peers may hold bytes that are not UTF-8: U+FFFD rather than a failed reply.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

JsonText::JsonText(const nlohmann::json& value) : text_(json_text(value)) {}

JsonText JsonText::object(std::initializer_list<std::pair<std::string_view, std::string>> members) {
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (text.size() > 1) text += ',';
        text += json_text(key);
        text += ':';
        text += value;
    }
    text += '}';
    return JsonText{std::move(text)};
}

}  // namespace fl::bridge::routes
