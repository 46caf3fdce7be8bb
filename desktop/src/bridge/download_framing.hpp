#pragma once
// The bytes of a streamed download reply to Finder, and the check of a ranged storage reply.
// Pure functions over text, without sockets, so that they are tested and fuzzed alone.
#include <cstdint>
#include <string>
#include <string_view>

namespace fl::bridge {

// The reply head: 200 with a chunked body of octets, and the connection closed after it.
inline constexpr std::string_view kDownloadHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
    "Connection: close\r\n\r\n";
// After the last chunk; it is written only at the true end of the file.
inline constexpr std::string_view kDownloadEnd = "0\r\n\r\n";
inline constexpr std::string_view kChunkTail = "\r\n";

// The length line of a chunk of size bytes (never 0): lower-case hex without leading zeros,
// then CR LF.
std::string chunk_prefix(std::uint64_t size);

// A Content-Range value names exactly bytes first..last (inclusive) of an object: "bytes
// first-last/total" with total "*" or a decimal above last, digits only, optional white space
// around the value.
bool content_range_matches(std::string_view value, std::uint64_t first, std::uint64_t last);

}  // namespace fl::bridge
