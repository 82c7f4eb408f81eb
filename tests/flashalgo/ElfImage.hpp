// A small reader for 32-bit little-endian ELF files: sections, symbols and the header fields the
// flash algorithm tests look at. Malformed input throws std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorn::test {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes; // empty for SHT_NOBITS
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t binding = 0; // STB_*
    uint8_t type = 0;    // STT_*
    uint16_t sectionIndex = 0;
};

struct ElfImage {
    uint16_t fileType = 0;
    uint16_t machine = 0;
    uint32_t entry = 0;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;

    static ElfImage parse(const std::vector<uint8_t>& file);
    static ElfImage load(const std::string& path);

    // nullptr when absent.
    const ElfSection* section(std::string_view name) const;
    const ElfSymbol* symbol(std::string_view name) const;
};

} // namespace zorn::test
