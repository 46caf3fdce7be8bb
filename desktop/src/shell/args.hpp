#pragma once
// Reading a command's arguments: each by its camelCase key, converted to its type, the first
// failure giving the shell's texts:
//   "command {command} missing required key {key}"
//   "invalid args `{key}` for command `{command}`: {why}"
//   "command {command} expected a value for key {key} but the IPC call used a bytes payload"
// Optional arguments that are missing or null read as none.
#include "shell/invocation.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fl::shell {

template <typename T>
using ArgResult = std::expected<T, std::string>;

// Supported T: std::string, bool, std::uint16_t, std::uint32_t, std::uint64_t, double,
// std::vector<std::string>, std::map<std::string, std::string>, Json.
template <typename T>
ArgResult<T> required_arg(const Invocation& call, std::string_view key);

template <typename T>
ArgResult<std::optional<T>> optional_arg(const Invocation& call, std::string_view key);

}  // namespace fl::shell
