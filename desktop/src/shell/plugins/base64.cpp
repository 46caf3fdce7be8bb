#include "shell/plugins/base64.hpp"

#include <openssl/evp.h>

namespace fl::shell::plugins {

std::string encode_base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::unexpected(std::string{"not base64 text"});
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::unexpected(std::string{"not base64 text"});
    // The decoder counts padding as zero bytes.
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

}  // namespace fl::shell::plugins
