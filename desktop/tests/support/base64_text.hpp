/*
 * Decodes a whole base64 text in one call and gives an empty string when it is malformed.
 */
#pragma once
// Base64 text as the test service sends file contents, decoded for comparisons.
#include <openssl/evp.h>

#include <cstddef>
#include <string>

namespace fl::testing {

inline std::string from_base64(const std::string& encoded) {
    std::string decoded(encoded.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(encoded.data()),
                                       static_cast<int>(encoded.size()));
    std::size_t size = length < 0 ? 0 : static_cast<std::size_t>(length);
    // EVP_DecodeBlock counts padding as zero bytes: "aGk=" decodes to 3 bytes, and taking off 1
    // leaves "hi".
    const std::size_t padding = encoded.ends_with("==") ? 2u : encoded.ends_with("=") ? 1u : 0u;
    size = size > padding ? size - padding : 0;
    decoded.resize(size);
    return decoded;
}

}  // namespace fl::testing
