/*
 * Creates private temporary files under random names. create_temp_file draws a token from
 * random_hex, tries to create that name exclusively, and draws a new one if it is taken; lack of
 * randomness ends the attempt with an error.
 */
#include "platform/temp_file.hpp"

#include "platform/errors.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace fl::platform {

std::expected<std::string, std::string> random_hex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        // getrandom may deliver fewer bytes than asked, so the loop continues at the first
        // unfilled one.
        const ssize_t got = ::getrandom(buffer.data() + filled, bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fmt::format("No randomness available: {}", errno_text(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string hex;
    hex.reserve(bytes * 2);
    // Padding keeps two digits for each byte: 10 becomes "0a", not "a".
    for (unsigned char byte : buffer) hex += fmt::format("{:02x}", byte);
    return hex;
}

std::expected<TempFile, std::string> create_temp_file(const std::filesystem::path& folder, std::string_view prefix,
                                                      std::string_view suffix) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto token = random_hex(8);
        if (!token) return std::unexpected(token.error());
        auto path = folder / fmt::format("{}{}{}", prefix, *token, suffix);
        UniqueFd fd{::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (fd) return TempFile{std::move(fd), std::move(path)};
        // Only a taken name is worth another token; other causes, such as a missing folder, would
        // just repeat.
        if (errno != EEXIST) return std::unexpected(fmt::format("Could not create temporary file: {}", errno_text(errno)));
    }
    return std::unexpected(std::string{"Could not create temporary file: too many name collisions"});
}

}  // namespace fl::platform
