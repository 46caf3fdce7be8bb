// Feeds arbitrary bytes to the head reader in reads of varying size and checks what must hold
// whatever the bytes: the split never changes the outcome below the size limit, the head is
// a prefix ending in the blank line, and parsing any complete head gives well-formed text.
#include "bridge/request_head.hpp"
#include "platform/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using fl::bridge::RequestHeadReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view input{reinterpret_cast<const char*>(data) + 1, size - 1};

    RequestHeadReader whole;
    whole.feed(input);
    RequestHeadReader split;
    for (std::size_t at = 0; at < input.size(); at += step) split.feed(input.substr(at, step));

    if (input.size() <= fl::bridge::kMaxHeadBytes && split.status() != whole.status()) std::abort();
    if (split.status() == RequestHeadReader::Status::Complete) {
        if (!split.head().ends_with("\r\n\r\n")) std::abort();
        if (input.substr(0, split.head().size()) != split.head()) std::abort();
        if (split.head().find("\r\n\r\n") != split.head().size() - 4) std::abort();
        const auto request = fl::bridge::parse_request_head(split.head());
        if (request.path.find('?') != std::string::npos) std::abort();
        using fl::platform::is_valid_utf8;
        if (!is_valid_utf8(request.method) || !is_valid_utf8(request.path) || !is_valid_utf8(request.query))
            std::abort();
        for (const auto& [name, value] : request.headers) {
            if (!is_valid_utf8(name) || !is_valid_utf8(value)) std::abort();
            for (char c : name)
                if (c >= 'A' && c <= 'Z') std::abort();
        }
        (void)fl::bridge::content_length(request.headers);
    }
    return 0;
}
