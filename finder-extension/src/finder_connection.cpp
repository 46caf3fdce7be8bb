/*
 * Locates, reads and decodes the connection file in three independent steps: the path feeds the
 * read, and the bytes feed the decoder. The first two explain a failure in text, while the decoder
 * answers nullopt whatever was wrong with the bytes.
 */
#include "finder_connection.hpp"

#include "platform/paths.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace fl::finder_extension {

namespace {

constexpr std::int64_t kHighestPort = std::numeric_limits<std::uint16_t>::max();

std::string errno_text(std::string_view prefix, int number) {
    return std::string{prefix} + std::to_string(number) + " " + std::strerror(number);
}

}  // namespace

std::optional<FinderConnection> decode_finder_connection(std::string_view bytes) {
    // With exceptions turned off, bytes that do not parse give a discarded value, which is not an
    // object and so is refused on the next line.
    const auto document = nlohmann::json::parse(bytes, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto port = document.find("port");
    const auto token = document.find("token");
    if (port == document.end() || token == document.end()) return std::nullopt;
    // Unsigned integers above the signed range are as unusable as a port of text.
    if (!port->is_number_integer() || (port->is_number_unsigned() && port->get<std::uint64_t>() > kHighestPort))
        return std::nullopt;
    if (!token->is_string()) return std::nullopt;
    FinderConnection connection{port->get<std::int64_t>(), token->get<std::string>()};
    // Negative numbers are parsed as signed and pass the unsigned check above, so -1 is refused
    // here, as is 0.
    if (connection.port <= 0 || connection.port > kHighestPort || connection.token.empty()) return std::nullopt;
    return connection;
}

std::expected<std::string, std::string> read_connection_bytes(const std::filesystem::path& path) {
    const platform::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.get() < 0) return std::unexpected(errno_text("errno ", errno));
    std::string bytes;
    std::array<char, 8192> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            // A read interrupted by a signal is tried again; the bytes gathered so far stay.
            if (errno == EINTR) continue;
            return std::unexpected(errno_text("read errno ", errno));
        }
        // End of file. An empty file is a successful read of an empty string, which
        // decode_finder_connection then refuses.
        if (got == 0) return bytes;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

std::expected<std::filesystem::path, std::string> connection_file_path() {
    auto home = platform::home_folder_or_user_database();
    if (!home) return std::unexpected(home.error());
    return *home / "Library/Application Support/com.ferrylane.desktop/file-provider/connection.json";
}

}  // namespace fl::finder_extension
