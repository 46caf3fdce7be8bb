#pragma once
// Small fixtures of the bridge's wire: an item record and a connection.json naming a port.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fl::finder_extension::testing {

inline nlohmann::json record(const std::string& path, bool directory = false) {
    return {{"path", path}, {"name", path.substr(path.rfind('/') + 1)}, {"directory", directory}, {"size", 5},
            {"mtime", "0"}, {"version", "1"}, {"policy", "lazy"}, {"presence", "online"}, {"pinned", false},
            {"eager", false}};
}

inline void write_connection(const std::filesystem::path& file, std::uint16_t port, const std::string& token = "t") {
    std::ofstream{file, std::ios::trunc} << nlohmann::json{{"port", port}, {"token", token}}.dump();
}

}  // namespace fl::finder_extension::testing
