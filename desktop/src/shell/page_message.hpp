#pragma once
// Decoding of one message a page posts to the shell (see page_protocol.hpp for the wire).
// Pages are outside input: anything that is not a well-formed call decodes to nothing.
#include "shell/invocation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::shell {

struct PageMessage {
    std::uint64_t id = 0;  // the page's own call number; answers travel on the post itself
    std::string cmd;
    std::string token;
    PayloadKind payload = PayloadKind::Object;
    Json args = Json::object();
    std::string bytes;
};

std::optional<PageMessage> decode_page_message(std::string_view raw);

}  // namespace fl::shell
