// Vltch7730.FLM as a file: the layout a host debugger reads before it loads anything.
#include "AlgorithmTarget.hpp"

#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <iostream>

namespace zorn::test {
namespace {

// Writes width bytes little-endian. The vector must already hold offset + width bytes.
void putLe(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TEST(FlashAlgoImage, IsAnArmExecutableEnteredAtZero) {
    const ElfImage& image = builtImage();
    EXPECT_EQ(image.fileType, ET_EXEC);
    EXPECT_EQ(image.machine, EM_ARM);
    EXPECT_EQ(image.entry, 0u);
}

// The expected layout is PrgCode at 0, PrgData at the next 4-byte boundary after the code, and
// DevDscr 8 bytes after that.
TEST(FlashAlgoImage, SectionsFollowEachOther) {
    const ElfImage& image = builtImage();
    const ElfSection* code = image.section("PrgCode");
    const ElfSection* data = image.section("PrgData");
    const ElfSection* device = image.section("DevDscr");
    ASSERT_TRUE(code && data && device);

    EXPECT_EQ(code->addr, 0u);
    EXPECT_EQ(code->type, uint32_t{SHT_PROGBITS});
    EXPECT_EQ(code->flags, uint32_t{SHF_ALLOC | SHF_EXECINSTR});
    // The size is printed on every run so growth toward the 0x134 limit is visible.
    EXPECT_LE(code->size, 0x134u);
    std::cout << "PrgCode size: " << code->size << " bytes (0x" << std::hex << code->size
              << std::dec << ")\n";

    // For example, a code size of 0x131 rounds up to 0x134.
    EXPECT_EQ(data->addr, (code->size + 3) & ~3u);
    EXPECT_EQ(data->type, uint32_t{SHT_PROGBITS}); // loaded as bytes, not left to the host
    EXPECT_EQ(data->flags, uint32_t{SHF_ALLOC | SHF_WRITE});
    // PrgData must be eight zero bytes present in the file.
    EXPECT_EQ(data->bytes, std::vector<uint8_t>(8, 0));

    EXPECT_EQ(device->addr, data->addr + 8);
    EXPECT_EQ(device->type, uint32_t{SHT_PROGBITS});
    EXPECT_EQ(device->flags, uint32_t{SHF_ALLOC});
    EXPECT_EQ(device->size, 4256u);
}

TEST(FlashAlgoImage, LoadsExactlyTheThreeSections) {
    std::vector<std::string> loaded;
    for (const auto& section : builtImage().sections) {
        // Only allocated sections count, kept in section-table order, so the expected list also
        // fixes their order.
        if ((section.flags & SHF_ALLOC) != 0) {
            loaded.push_back(section.name);
        }
    }
    EXPECT_EQ(loaded, (std::vector<std::string>{"PrgCode", "PrgData", "DevDscr"}));
}

// The image must be loadable at its link address as-is, so there must be no relocation or dynamic
// sections and no section name containing ".got".
TEST(FlashAlgoImage, NeedsNoRelocation) {
    for (const auto& section : builtImage().sections) {
        EXPECT_NE(section.type, uint32_t{SHT_REL}) << section.name;
        EXPECT_NE(section.type, uint32_t{SHT_RELA}) << section.name;
        EXPECT_NE(section.type, uint32_t{SHT_DYNAMIC}) << section.name;
        EXPECT_EQ(section.name.find(".got"), std::string::npos) << section.name;
    }
}

struct SymbolCase {
    const char* name;
    uint8_t type;
    const char* section;
};

class FlashAlgoSymbol : public ::testing::TestWithParam<SymbolCase> {};

// sectionIndex indexes image.sections directly, which parse fills in section-header order.
TEST_P(FlashAlgoSymbol, IsGlobalInItsSection) {
    const ElfImage& image = builtImage();
    const ElfSymbol* symbol = image.symbol(GetParam().name);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->binding, STB_GLOBAL);
    EXPECT_EQ(symbol->type, GetParam().type);
    ASSERT_LT(symbol->sectionIndex, image.sections.size());
    const ElfSection& section = image.sections[symbol->sectionIndex];
    EXPECT_EQ(section.name, GetParam().section);
    // Bit 0 is cleared before the range check so that a Thumb function at 0x40, whose value is
    // 0x41, is measured from 0x40.
    EXPECT_GE(symbol->value & ~1u, section.addr);
    EXPECT_LE((symbol->value & ~1u) + symbol->size, section.addr + section.size);
    if (symbol->type == STT_FUNC) {
        EXPECT_EQ(symbol->value & 1, 1u) << "Thumb entry";
    }
}

// The lambda names each instance after its symbol instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(Exported, FlashAlgoSymbol,
                         ::testing::Values(SymbolCase{"Init", STT_FUNC, "PrgCode"},
                                           SymbolCase{"UnInit", STT_FUNC, "PrgCode"},
                                           SymbolCase{"EraseChip", STT_FUNC, "PrgCode"},
                                           SymbolCase{"EraseSector", STT_FUNC, "PrgCode"},
                                           SymbolCase{"ProgramPage", STT_FUNC, "PrgCode"},
                                           SymbolCase{"FlashDevice", STT_OBJECT, "DevDscr"},
                                           SymbolCase{"base_adr", STT_OBJECT, "PrgData"}),
                         [](const auto& info) { return std::string(info.param.name); });

// base_adr is the 4-byte word at PrgData + 4, leaving the first word of the section to other data.
TEST(FlashAlgoImage, BaseAdrIsTheSecondWordOfPrgData) {
    const ElfImage& image = builtImage();
    ASSERT_TRUE(image.symbol("base_adr") && image.section("PrgData"));
    EXPECT_EQ(image.symbol("base_adr")->value, image.section("PrgData")->addr + 4);
    EXPECT_EQ(image.symbol("base_adr")->size, 4u);
}

TEST(FlashAlgoImage, DeviceRecordByteForByte) {
    const ElfImage& image = builtImage();
    ASSERT_TRUE(image.symbol("FlashDevice") && image.section("DevDscr"));
    EXPECT_EQ(image.symbol("FlashDevice")->value, image.section("DevDscr")->addr);
    EXPECT_EQ(image.symbol("FlashDevice")->size, 4256u);

    // Every byte not set below must be zero, so any stray value in the record fails the
    // comparison.
    std::vector<uint8_t> expected(4256, 0);
    putLe(expected, 0, 0x0101, 2);
    std::memcpy(&expected[2], "Vltch7730", 9);
    putLe(expected, 130, 1, 2);          // on-chip flash
    putLe(expected, 132, 0x08000000, 4); // base
    putLe(expected, 136, 0x00010000, 4); // size
    putLe(expected, 140, 1024, 4);       // page
    expected[148] = 0xFF;                // erased content
    putLe(expected, 152, 300, 4);        // program time-out, ms
    putLe(expected, 156, 1000, 4);       // erase time-out, ms
    putLe(expected, 160, 0x400, 4);      // 1 KiB sectors ...
    putLe(expected, 164, 0, 4);          // ... from offset 0
    putLe(expected, 168, 0xFFFFFFFF, 4); // end of the sector table
    putLe(expected, 172, 0xFFFFFFFF, 4);
    EXPECT_EQ(image.section("DevDscr")->bytes, expected);
}

} // namespace
} // namespace zorn::test
