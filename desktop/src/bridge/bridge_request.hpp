#pragma once
// BridgeRequest: one parsed request of the Finder bridge, as the transport hands it to the
// router and to the two streaming routes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fl::bridge {

// Names lower-cased (ASCII) and trimmed, values trimmed; a repeated name keeps its last value.
using BridgeHeaders = std::map<std::string, std::string, std::less<>>;

struct BridgeRequest {
    std::string method;  // first word of the request line, case kept; empty when there is none
    std::string path;    // target before the first "?", not decoded; "/" when there is no target
    std::string query;   // target after the first "?"; empty when there is none
    BridgeHeaders headers;
    std::string body;  // exactly Content-Length bytes; empty for /v1/upload
    // The streamed body of /v1/upload, deleted when the connection ends.
    std::optional<std::filesystem::path> upload_file;
};

// The value of a header (name compared without ASCII case); empty when it is missing.
std::string_view header_value(const BridgeHeaders& headers, std::string_view name);

// Content-Length as an unsigned 64-bit decimal with one optional leading "+". Anything else
// (missing, empty, a lone sign, other characters, overflow) is 0.
std::uint64_t parse_content_length(std::string_view value);
std::uint64_t content_length(const BridgeHeaders& headers);

}  // namespace fl::bridge
