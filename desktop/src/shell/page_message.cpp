/*
 * Turns the text of one post into a PageMessage, checking each field's type before reading it.
 */
#include "shell/page_message.hpp"

namespace fl::shell {

std::optional<PageMessage> decode_page_message(std::string_view raw) {
    // With exceptions off, text that does not parse gives a discarded value, which is_object()
    // rejects.
    auto json = Json::parse(raw, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto id = json.find("id");
    auto cmd = json.find("cmd");
    if (id == json.end() || !id->is_number_unsigned() || cmd == json.end() || !cmd->is_string()) return std::nullopt;
    PageMessage message;
    message.id = id->get<std::uint64_t>();
    message.cmd = cmd->get<std::string>();
    if (auto token = json.find("token"); token != json.end() && token->is_string()) message.token = token->get<std::string>();
    // A string "bytes" wins over "args"; an optional field of the wrong type is skipped and keeps
    // its default.
    if (auto bytes = json.find("bytes"); bytes != json.end() && bytes->is_string()) {
        message.payload = PayloadKind::Bytes;
        message.bytes = bytes->get<std::string>();
    } else if (auto args = json.find("args"); args != json.end() && args->is_object()) {
        message.args = std::move(*args);
    }
    return message;
}

}  // namespace fl::shell
