#pragma once
// Temporary files that nobody else can read or pre-create: exclusive, 0600, never through a
// link, with an unpredictable name.
#include "platform/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::platform {

struct TempFile {
    UniqueFd fd;
    std::filesystem::path path;
};

// Creates "{prefix}{16 random hex digits}{suffix}" in folder.
std::expected<TempFile, std::string> create_temp_file(const std::filesystem::path& folder, std::string_view prefix,
                                                      std::string_view suffix = {});

// n random bytes from the system's random device as lowercase hex, or an error when the
// device cannot deliver them (callers that need secrecy must not go on without).
std::expected<std::string, std::string> random_hex(std::size_t bytes);

}  // namespace fl::platform
