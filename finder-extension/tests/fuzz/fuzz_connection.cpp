// Arbitrary bytes as connection.json: a connection is only ever usable with a real port and a
// token, never a port cut down from a larger number.
#include "finder_connection.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1U << 16U) return 0;
    const auto connection =
        fl::finder_extension::decode_finder_connection({reinterpret_cast<const char*>(data), size});
    if (connection && (connection->port < 1 || connection->port > 65535 || connection->token.empty())) std::abort();
    return 0;
}
