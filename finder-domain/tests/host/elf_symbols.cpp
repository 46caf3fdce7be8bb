/*
 * Loads a shared object into memory and collects the names that other objects can bind to. The
 * path goes from the ELF header to the section table, from there to the dynamic symbol table, and
 * through its link to the string table. Header, section and symbol entries are copied out through
 * one bounds-checked read, so a truncated table ends in an error text.
 */
#include "elf_symbols.hpp"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace fl::finder_host {
namespace {

template <typename T>
bool read_at(const std::string& bytes, std::size_t offset, T& out) {
    // The offset is tested first, because the subtraction is unsigned and would wrap for an offset
    // beyond the end.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

bool exported(const Elf64_Sym& symbol) {
    const auto binding = ELF64_ST_BIND(symbol.st_info);
    const auto visibility = ELF64_ST_VISIBILITY(symbol.st_other);
    return symbol.st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK) &&
           (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> exported_symbols(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::unexpected("cannot open " + file.string());
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Elf64_Ehdr header{};
    if (!read_at(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return std::unexpected("not a 64-bit little-endian ELF file");
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!read_at(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) return std::unexpected("bad section");
    }
    const auto dynsym = std::ranges::find(sections, Elf64_Word{SHT_DYNSYM}, &Elf64_Shdr::sh_type);
    if (dynsym == sections.end() || dynsym->sh_link >= sections.size()) return std::unexpected("no dynamic symbols");
    const Elf64_Shdr& strings = sections[dynsym->sh_link];

    std::vector<std::string> names;
    // A table of 72 bytes holds three 24-byte entries; the first is the reserved null symbol,
    // which is undefined and so is skipped below.
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= dynsym->sh_size; at += sizeof(Elf64_Sym)) {
        Elf64_Sym symbol{};
        if (!read_at(bytes, dynsym->sh_offset + at, symbol)) return std::unexpected("bad symbol");
        if (!exported(symbol)) continue;
        const std::size_t name_at = strings.sh_offset + symbol.st_name;
        if (name_at >= bytes.size()) return std::unexpected("bad symbol name");
        // std::string keeps a NUL after its last byte, so a name that runs to the end of the file
        // still ends there.
        names.emplace_back(bytes.c_str() + name_at);
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace fl::finder_host
