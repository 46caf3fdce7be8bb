#pragma once
// Verification of detached minisign signatures (Ed25519) with OpenSSL.
//
// A public key is a text of two lines: an untrusted comment, then base64 of the algorithm
// "Ed", an 8-byte key number and the 32-byte key. A signature is four lines: an untrusted
// comment; base64 of the algorithm ("Ed": the signature covers the file itself, "ED": it
// covers the file's BLAKE2b-512 digest), the key number and the 64-byte signature; the line
// "trusted comment: " and its text; base64 of the global signature, which covers the
// signature bytes followed by the trusted comment text. Both signatures must verify, so the
// trusted comment cannot be swapped either.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::shell::plugins {

struct MinisignKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// The key of a public key text: both lines, or the key line alone.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// Checks the signature text for the file's bytes against the key; the trusted comment when
// it verifies. Errors are plain sentences ("the signature was made with another key", …).
std::expected<std::string, std::string> verify_minisign_file(const MinisignKey& key, std::string_view signature,
                                                             const std::filesystem::path& file);

}  // namespace fl::shell::plugins
