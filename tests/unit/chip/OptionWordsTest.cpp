#include "OptionWords.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Words = std::array<uint16_t, 4>;

UiOptRecord recordWith(const std::vector<std::pair<size_t, uint8_t>>& bytes) {
    UiOptRecord record = kDefaultUiOptRecord;
    for (const auto& [nByte, value] : bytes) {
        record[nByte] = value;
    }
    return record;
}

TEST(OptionWords, DefaultRecordEncodesZeroForEveryChip) {
    for (uint32_t nChipType = 0; nChipType <= 10; ++nChipType) {
        const CcfgBlock block = EncodeOptionWords(nChipType, kDefaultUiOptRecord);
        EXPECT_EQ(block.wCount, 4) << nChipType;
        EXPECT_EQ(block.wAddress, (std::array<uint16_t, 4>{0x401C, 0x401D, 0x401E, 0x401F}));
        EXPECT_EQ(block.wValue, Words{}) << nChipType;
    }
}

TEST(OptionWords, ProtectionWord) {
    const struct {
        uint32_t nChipType;
        uint8_t nEnable;
        uint8_t nKind; // 0 full, 1 partial
        uint8_t nEndSector;
        uint16_t wExpected;
    } cases[] = {
        // Full protection.
        {1, 1, 0, 9, 0x7F},
        {2, 1, 0, 9, 0xFF},
        {4, 1, 0, 0, 0xFF},
        {5, 1, 0, 0, 0xFF},
        {10, 1, 0, 0, 0xFF},
        // Protection off, whatever else the record says.
        {1, 0, 1, 5, 0x00},
        {4, 0, 0, 0, 0x00},
        // Partial, end sector 0: A keeps it, B/C/D take it as 1.
        {1, 1, 1, 0, 0x00},
        {3, 1, 1, 0, 0x81},
        {6, 1, 1, 0, 0x81},
        {5, 1, 1, 0, 0x81},
        // Variant A is the sector itself.
        {1, 1, 1, 200, 0xC8},
        // Variant B: no clamp, no exception for 42.
        {8, 1, 1, 42, 0xAA},
        {9, 1, 1, 200, 0xC8},
        // Variant C: clamp at 127, 42 without the enable bit.
        {4, 1, 1, 42, 0x2A},
        {6, 1, 1, 200, 0xFF},
        {4, 1, 1, 127, 0xFF},
        {4, 1, 1, 41, 0xA9},
        // Variant D: clamp at 47.
        {5, 1, 1, 60, 0xAF},
        {5, 1, 1, 47, 0xAF},
        {5, 1, 1, 42, 0x2A},
    };
    for (const auto& c : cases) {
        const UiOptRecord record = recordWith(
            {{kOptLockEnable, c.nEnable}, {kOptLockByte, c.nKind}, {kOptLockEndSec, c.nEndSector}});
        const CcfgBlock block = EncodeOptionWords(c.nChipType, record);
        EXPECT_EQ(block.wValue[3], c.wExpected)
            << "chip " << c.nChipType << " kind " << int(c.nKind) << " e " << int(c.nEndSector);
        // The adjustment is the encoder's own; the caller's record keeps the stored sector.
        EXPECT_EQ(record[kOptLockEndSec], c.nEndSector);
    }
}

TEST(OptionWords, BitPlacements) {
    const struct {
        const char* szWhat;
        uint32_t nChipType;
        std::vector<std::pair<size_t, uint8_t>> bytes;
        Words words;
    } cases[] = {
        {"KMC4001 clock word", 1, {{14, 1}, {13, 1}, {12, 2}, {11, 3}, {10, 1}}, {0xEE, 0, 0, 0}},
        {"KMC4001 fast clock in 0x401E bit 0", 1, {{9, 1}, {5, 1}}, {0, 0, 0x81, 0}},
        {"levels and watchdog switches", 2, {{7, 3}, {16, 1}, {17, 1}, {8, 2}}, {0, 0xF2, 0, 0}},
        {"KM4012 system clock", 2, {{12, 3}, {6, 1}, {15, 1}}, {0, 0, 0x66, 0}},
        {"KM4012 ignores byte 10 and 18", 2, {{10, 1}, {18, 1}}, {0, 0, 0, 0}},
        {"KM4013 Vbb Disable", 3, {{18, 1}}, {0, 0, 0x10, 0}},
        {"KM4032 VCC Mode", 4, {{10, 1}}, {0, 0x04, 0, 0}},
        {"KM3001 byte 10 in two places", 5, {{10, 1}}, {0, 0x04, 0x08, 0}},
        {"KM4002 has no warning bits", 6, {{6, 1}, {8, 3}, {17, 1}}, {0, 0x10, 0, 0}},
        {"KM4015 ZORNK_MOD instead of the watchdog boot bit",
         7,
         {{9, 1}, {16, 1}, {17, 1}},
         {0, 0x20, 0, 0}},
        {"KM2022 like KM4015", 10, {{9, 1}, {10, 1}, {12, 1}}, {0, 0x24, 0x02, 0}},
        {"chip 0 encodes nothing", 0, {{7, 3}, {14, 1}}, {0, 0, 0, 0}},
        // Over-wide bytes are not masked: they spill into the higher bits of the same word.
        {"spill into a neighbour", 1, {{13, 3}}, {0xC0, 0, 0, 0}},
        {"spill above bit 7", 1, {{14, 3}}, {0x180, 0, 0, 0}},
        {"whole byte in bits 7-6", 3, {{7, 0xFF}}, {0, 0x3FC0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeOptionWords(c.nChipType, recordWith(c.bytes)).wValue, c.words) << c.szWhat;
    }
}

// The widths that project load checks the record against: each field's bits, the protection
// switches one bit, bytes the chip does not encode a whole byte.
TEST(OptionWords, FieldMaximum) {
    const struct {
        uint32_t nChipType;
        size_t nByte;
        uint32_t dwMaximum;
    } cases[] = {
        {3, 7, 3},    {3, 8, 3},    {3, 12, 3},    {3, 18, 1},   {3, 5, 1},     {3, 0, 1},
        {3, 2, 1},    {3, 4, 0xFF}, {3, 3, 0xFF},  {3, 1, 0xFF}, {3, 11, 0xFF}, {1, 11, 3},
        {1, 13, 1},   {1, 9, 1},    {5, 10, 1},    {6, 8, 0xFF}, {7, 9, 1},     {7, 16, 0xFF},
        {0, 7, 0xFF}, {0, 0, 0xFF}, {11, 7, 0xFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OptionFieldMaximum(c.nChipType, c.nByte), c.dwMaximum)
            << "chip " << c.nChipType << " byte " << c.nByte;
    }
}

TEST(OptionWords, BlockBytesAreTheLowBytes) {
    CcfgBlock block;
    block.wValue = {0x180, 0x3FC0, 0x12, 0xAF};
    EXPECT_EQ(OptionBlockBytes(block), (std::array<uint8_t, 4>{0x80, 0xC0, 0x12, 0xAF}));
}

} // namespace
