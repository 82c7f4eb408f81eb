/*
 * Turns a byte image of an ELF file into section and symbol lists. Reader performs every
 * little-endian read through a size check, so a truncated or out-of-range field throws instead of
 * reading past the buffer. parse validates the identification bytes and header, and reads all
 * section headers into RawSection records. It then resolves section names from the table at
 * e_shstrndx, and reads the entries of each SHT_SYMTAB section using the string table named by its
 * sh_link. load reads a whole file and hands it to parse. section and symbol return the first
 * match by name.
 */
#include "ElfImage.hpp"

#include <elf.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zorn::test {
namespace {

// Bounds-checked little-endian reads from the file image.
class Reader {
public:
    // Holds a reference, so the vector must outlive the Reader.
    explicit Reader(const std::vector<uint8_t>& file) : file_(file) {}

    uint32_t u32(uint64_t offset) const { return get(offset, 4); }
    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(get(offset, 2)); }
    uint8_t u8(uint64_t offset) const { return static_cast<uint8_t>(get(offset, 1)); }

    std::vector<uint8_t> bytes(uint64_t offset, uint64_t size) const {
        check(offset, size);
        return {file_.begin() + static_cast<std::ptrdiff_t>(offset),
                file_.begin() + static_cast<std::ptrdiff_t>(offset + size)};
    }

    // Reads up to the next NUL or the end of the table. For a table holding "\0Init\0", offset 1
    // gives "Init".
    std::string string(const std::vector<uint8_t>& table, uint32_t offset) const {
        if (offset >= table.size()) {
            throw std::runtime_error("ELF string offset out of range");
        }
        std::string text;
        for (auto i = offset; i < table.size() && table[i] != 0; ++i) {
            text.push_back(static_cast<char>(table[i]));
        }
        return text;
    }

private:
    void check(uint64_t offset, uint64_t size) const {
        // Written as a subtraction so that offset + size cannot overflow. For a 100-byte file,
        // offset 98 with size 4 fails because 4 > 2.
        if (offset > file_.size() || size > file_.size() - offset) {
            throw std::runtime_error("ELF file truncated");
        }
    }
    uint32_t get(uint64_t offset, unsigned size) const {
        check(offset, size);
        uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            value |= static_cast<uint32_t>(file_[offset + i]) << (8 * i);
        }
        return value;
    }

    const std::vector<uint8_t>& file_;
};

struct RawSection {
    uint32_t name, type, flags, addr, offset, size, link, entsize;
};

} // namespace

ElfImage ElfImage::parse(const std::vector<uint8_t>& file) {
    const Reader in(file);
    if (in.bytes(0, 4) != std::vector<uint8_t>{ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3} ||
        in.u8(EI_CLASS) != ELFCLASS32 || in.u8(EI_DATA) != ELFDATA2LSB) {
        throw std::runtime_error("not a 32-bit little-endian ELF file");
    }
    ElfImage image;
    image.fileType = in.u16(offsetof(Elf32_Ehdr, e_type));
    image.machine = in.u16(offsetof(Elf32_Ehdr, e_machine));
    image.entry = in.u32(offsetof(Elf32_Ehdr, e_entry));
    const uint32_t shoff = in.u32(offsetof(Elf32_Ehdr, e_shoff));
    const uint16_t shentsize = in.u16(offsetof(Elf32_Ehdr, e_shentsize));
    const uint16_t shnum = in.u16(offsetof(Elf32_Ehdr, e_shnum));
    const uint16_t shstrndx = in.u16(offsetof(Elf32_Ehdr, e_shstrndx));
    // Entries may be larger than Elf32_Shdr, since the stride is shentsize. A table with zero
    // sections is rejected because shstrndx >= 0 always holds then.
    if (shentsize < sizeof(Elf32_Shdr) || shstrndx >= shnum) {
        throw std::runtime_error("bad ELF section header table");
    }

    std::vector<RawSection> raw;
    for (uint16_t i = 0; i < shnum; ++i) {
        // 64-bit arithmetic keeps a large shoff plus index times stride from wrapping before the
        // bounds check.
        const uint64_t at = shoff + uint64_t{i} * shentsize;
        raw.push_back(
            {in.u32(at + offsetof(Elf32_Shdr, sh_name)), in.u32(at + offsetof(Elf32_Shdr, sh_type)),
             in.u32(at + offsetof(Elf32_Shdr, sh_flags)),
             in.u32(at + offsetof(Elf32_Shdr, sh_addr)),
             in.u32(at + offsetof(Elf32_Shdr, sh_offset)),
             in.u32(at + offsetof(Elf32_Shdr, sh_size)), in.u32(at + offsetof(Elf32_Shdr, sh_link)),
             in.u32(at + offsetof(Elf32_Shdr, sh_entsize))});
    }
    auto contents = [&](const RawSection& s) {
        // SHT_NOBITS sections occupy no file bytes, so their offset and size are not checked
        // against the file.
        return s.type == SHT_NOBITS ? std::vector<uint8_t>{} : in.bytes(s.offset, s.size);
    };
    const auto names = contents(raw[shstrndx]);
    for (const auto& s : raw) {
        image.sections.push_back(
            {in.string(names, s.name), s.type, s.flags, s.addr, s.size, contents(s)});
    }

    for (const auto& s : raw) {
        if (s.type != SHT_SYMTAB) {
            continue;
        }
        // sh_link must name an existing section because it selects the string table that symbol
        // names are read from.
        if (s.entsize < sizeof(Elf32_Sym) || s.link >= raw.size()) {
            throw std::runtime_error("bad ELF symbol table");
        }
        const auto strings = contents(raw[s.link]);
        // Only whole entries are read: a 40-byte table with 16-byte entries yields two symbols,
        // and the trailing 8 bytes are ignored.
        for (uint64_t at = s.offset; at + s.entsize <= uint64_t{s.offset} + s.size;
             at += s.entsize) {
            const uint8_t info = in.u8(at + offsetof(Elf32_Sym, st_info));
            // Symbols from every symbol table are appended in file order. ELF32_ST_BIND takes the
            // high nibble of st_info and ELF32_ST_TYPE takes the low nibble.
            image.symbols.push_back({in.string(strings, in.u32(at + offsetof(Elf32_Sym, st_name))),
                                     in.u32(at + offsetof(Elf32_Sym, st_value)),
                                     in.u32(at + offsetof(Elf32_Sym, st_size)),
                                     static_cast<uint8_t>(ELF32_ST_BIND(info)),
                                     static_cast<uint8_t>(ELF32_ST_TYPE(info)),
                                     in.u16(at + offsetof(Elf32_Sym, st_shndx))});
        }
    }
    return image;
}

ElfImage ElfImage::load(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot open " + path);
    }
    return parse({std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()});
}

const ElfSection* ElfImage::section(std::string_view name) const {
    for (const auto& s : sections) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

const ElfSymbol* ElfImage::symbol(std::string_view name) const {
    for (const auto& s : symbols) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace zorn::test
