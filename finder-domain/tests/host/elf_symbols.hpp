#pragma once
// Reads which symbols a shared object exports: the defined global and weak symbols of its
// dynamic symbol table that other objects can bind to.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fl::finder_host {

// Sorted names; fails on anything but a 64-bit little-endian ELF file.
std::expected<std::vector<std::string>, std::string> exported_symbols(const std::filesystem::path& file);

}  // namespace fl::finder_host
