/*
 * Parses a base64 Ed25519 public key and checks a detached signature over a file on disk. The
 * verifier splits the signature text into lines and refuses it on shape, algorithm or key number
 * before it opens the file. It then reads the file into the message the signature covers and has
 * OpenSSL check it. A second check covers the signature bytes joined with the trusted comment, and
 * only when both pass is that comment returned. Nothing is kept between calls, and refusals come
 * back as sentences.
 */
#include "shell/plugins/minisign.hpp"

#include "platform/unique_fd.hpp"
#include "shell/plugins/base64.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace fl::shell::plugins {
namespace {

// The space at the end belongs to the prefix: it is cut off with it and is not part of the signed
// comment text.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = 64;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The views point into the caller's text, which must outlive them. A final newline adds no line
// ("a\nb\n" gives two), while a blank line in the middle stays as an empty view.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Files with CRLF endings parse the same; a leftover '\r' would end up in the base64 and
        // in the signed comment.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Ed25519 takes the message in one piece and names no separate digest, hence the null digest and
// the single call. Only a result of 1 counts: 0 is a mismatch, a negative value an error, and both
// become false.
bool ed25519_verifies(const MinisignKey& key, std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) {
    std::unique_ptr<EVP_PKEY, KeyFree> pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!pkey || !context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The file whole ("Ed") or its BLAKE2b-512 digest ("ED").
std::expected<std::string, std::string> signed_message(const std::filesystem::path& file, bool prehashed) {
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(std::string{"the package cannot be read"});
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
        return std::unexpected(std::string{"the package digest is not available"});
    // Filled only for "Ed", where the check needs all bytes at once. For "ED" the memory used
    // stays at the one buffer, whatever the size of the file.
    std::string whole;
    std::vector<char> buffer(1U << 20U);
    for (;;) {
        const auto got = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal may interrupt the read before a byte arrives; that is no failure, so it is
        // tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(std::string{"the package cannot be read"});
        if (got == 0) break;
        const auto size = static_cast<std::size_t>(got);
        if (prehashed) EVP_DigestUpdate(context.get(), buffer.data(), size);
        else whole.append(buffer.data(), size);
    }
    if (!prehashed) return whole;
    std::string digest(64, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length);
    digest.resize(length);
    return digest;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
    auto lines = lines_of(text);
    // Blank lines do not count, so one remaining line is the key itself, and with two the first
    // must be the comment.
    std::erase_if(lines, [](std::string_view line) { return line.empty(); });
    if (lines.empty() || lines.size() > 2) return std::unexpected(std::string{"the update key is not a minisign public key"});
    if (lines.size() == 2 && !lines[0].starts_with("untrusted comment:"))
        return std::unexpected(std::string{"the update key is not a minisign public key"});
    auto raw = decode_base64(lines.back());
    // 42 is 2 bytes of algorithm, 8 of key number and 32 of key, so the number starts at offset 2
    // and the key at 10.
    if (!raw || raw->size() != 42 || !raw->starts_with("Ed"))
        return std::unexpected(std::string{"the update key is not a minisign public key"});
    MinisignKey key;
    std::memcpy(key.id.data(), raw->data() + 2, key.id.size());
    std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
    return key;
}

std::expected<std::string, std::string> verify_minisign_file(const MinisignKey& key, std::string_view signature,
                                                             const std::filesystem::path& file) {
    // Unlike in a key text, blank lines count here because each line is found by its position.
    // Lines after the fourth are ignored.
    const auto lines = lines_of(signature);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
        return std::unexpected(std::string{"the signature is not a minisign signature"});
    auto sig = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // The first blob is 2 + 8 + 64 = 74 bytes, the global signature 64 alone.
    if (!sig || sig->size() != 2 + 8 + kSignatureBytes || !global || global->size() != kSignatureBytes)
        return std::unexpected(std::string{"the signature is not a minisign signature"});
    const auto algorithm = std::string_view(*sig).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(std::string{"the signature uses an unknown algorithm"});
    // Comparing key numbers first gives a precise error without reading the package. It proves
    // nothing by itself; the two checks below do.
    if (std::memcmp(sig->data() + 2, key.id.data(), key.id.size()) != 0)
        return std::unexpected(std::string{"the signature was made with another key"});
    const auto signature_bytes = bytes_of(std::string_view(*sig).substr(10));
    auto message = signed_message(file, algorithm == "ED");
    if (!message) return std::unexpected(message.error());
    if (!ed25519_verifies(key, signature_bytes, bytes_of(*message)))
        return std::unexpected(std::string{"the package does not match its signature"});
    const auto trusted = lines[2].substr(kTrustedPrefix.size());
    // The signed bytes are the 64 of the signature and then the comment without its prefix, so a
    // comment of 20 bytes makes a message of 84.
    std::string covered(sig->substr(10));
    covered.append(trusted);
    if (!ed25519_verifies(key, bytes_of(*global), bytes_of(covered)))
        return std::unexpected(std::string{"the trusted comment does not match its signature"});
    return std::string{trusted};
}

}  // namespace fl::shell::plugins
