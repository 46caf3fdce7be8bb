// Pages are outside input: any bytes a page posts must decode to a call or to nothing, and
// reading any argument of any type from it must answer a value or a text, never crash.
#include "shell/args.hpp"
#include "shell/page_message.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fl::shell;
    auto message = decode_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message) return 0;
    Invocation call;
    call.command = message->cmd;
    call.payload = message->payload;
    call.args = message->args;
    for (const char* key : {"path", "sessionCount", "port", "paths", "fields", "data", "maxBytes", "open"}) {
        (void)required_arg<std::string>(call, key);
        (void)required_arg<bool>(call, key);
        (void)required_arg<std::uint16_t>(call, key);
        (void)required_arg<std::uint32_t>(call, key);
        (void)optional_arg<std::uint64_t>(call, key);
        (void)optional_arg<double>(call, key);
        (void)optional_arg<std::vector<std::string>>(call, key);
        (void)required_arg<std::map<std::string, std::string>>(call, key);
        (void)optional_arg<Json>(call, key);
    }
    return 0;
}
