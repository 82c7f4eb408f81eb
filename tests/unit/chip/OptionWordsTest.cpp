#include "OptionWords.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Words = std::array<uint16_t, 4>;

constexpr uint32_t kChipCount = 10;

// Where a record byte lands in one chip's option words: the register (index 0, 1, 2 for 0x401C,
// 0x401D, 0x401E), its lowest bit and the width of its field. x1C(bit, width) reads "0x401C,
// from bit `bit` up".
struct Spot {
    size_t nWord;
    uint8_t nBit;
    uint8_t nWidth;
};
constexpr Spot x1C(uint8_t nBit, uint8_t nWidth = 1) {
    return {0, nBit, nWidth};
}
constexpr Spot x1D(uint8_t nBit, uint8_t nWidth = 1) {
    return {1, nBit, nWidth};
}
constexpr Spot x1E(uint8_t nBit, uint8_t nWidth = 1) {
    return {2, nBit, nWidth};
}
using Cell = std::vector<Spot>;
const Cell no{};

// Every record byte outside the protection word (bytes 0, 2 and 4), for every chip. "no": the chip
// does not encode the byte.
// clang-format off
const struct {
    size_t nByte;
    Cell chips[kChipCount];
} kFields[] = {
    //    KMC4001     KM4012      KM4013      KM4032      KM3001              KM4002      KM4015      KM4025      KM2012      KM2022
    {1,  {no,         no,         no,         no,         no,                 no,         no,         no,         no,         no}}, // LOCK_FULL
    {3,  {no,         no,         no,         no,         no,                 no,         no,         no,         no,         no}}, // LOCK_START_SEC
    {5,  {{x1E(7)},   {x1E(7)},   {x1E(7)},   {x1E(7)},   {x1E(7)},           {x1E(7)},   {x1E(7)},   {x1E(7)},   {x1E(7)},   {x1E(7)}}}, // LVD_EN
    {6,  {{x1E(6)},   {x1E(6)},   {x1E(6)},   {x1E(6)},   {x1E(6)},           no,         {x1E(6)},   {x1E(6)},   {x1E(6)},   {x1E(6)}}}, // LVW_EN
    {7,  {{x1D(6,2)}, {x1D(6,2)}, {x1D(6,2)}, {x1D(6,2)}, {x1D(6,2)},         {x1D(6,2)}, {x1D(6,2)}, {x1D(6,2)}, {x1D(6,2)}, {x1D(6,2)}}}, // LVR_SEL
    {8,  {{x1D(0,2)}, {x1D(0,2)}, {x1D(0,2)}, {x1D(0,2)}, {x1D(0,2)},         no,         {x1D(0,2)}, {x1D(0,2)}, {x1D(0,2)}, {x1D(0,2)}}}, // LVW_SEL
    {9,  {{x1E(0)},   no,         no,         no,         no,                 no,         {x1D(5)},   {x1D(5)},   {x1D(5)},   {x1D(5)}}}, // FCK_MODE
    {10, {{x1C(1)},   no,         no,         {x1D(2)},   {x1D(2), x1E(3)},   no,         {x1D(2)},   {x1D(2)},   {x1D(2)},   {x1D(2)}}}, // EC_MODE
    {11, {{x1C(2,2)}, no,         no,         no,         no,                 no,         no,         no,         no,         no}}, // XT_GF_CFG
    {12, {{x1C(4,2)}, {x1E(1,2)}, {x1E(1,2)}, {x1E(1,2)}, {x1E(1,2)},         {x1E(1,2)}, {x1E(1,2)}, {x1E(1,2)}, {x1E(1,2)}, {x1E(1,2)}}}, // XT_CUR_CFG
    {13, {{x1C(6)},   no,         no,         no,         no,                 no,         no,         no,         no,         no}}, // SPEED2
    {14, {{x1C(7)},   no,         no,         no,         no,                 no,         no,         no,         no,         no}}, // MCD_EN
    {15, {{x1E(5)},   {x1E(5)},   {x1E(5)},   {x1E(5)},   {x1E(5)},           {x1E(5)},   {x1E(5)},   {x1E(5)},   {x1E(5)},   {x1E(5)}}}, // WDT_EN
    {16, {{x1D(5)},   {x1D(5)},   {x1D(5)},   {x1D(5)},   {x1D(5)},           {x1D(5)},   no,         no,         no,         no}}, // WDT_BT_EN
    {17, {{x1D(4)},   {x1D(4)},   {x1D(4)},   {x1D(4)},   {x1D(4)},           {x1D(4)},   no,         no,         no,         no}}, // WDT_RST_EN
    {18, {no,         no,         {x1E(4)},   {x1E(4)},   {x1E(4)},           no,         {x1E(4)},   {x1E(4)},   {x1E(4)},   {x1E(4)}}}, // VBB_EN
};
// clang-format on

// The words a cell gives for a byte value: shifted into place and never masked, so the bits of
// an over-wide value spill upwards, and only 16 bits are kept.
Words wordsFor(const Cell& cell, uint8_t value) {
    Words words{};
    for (const Spot& spot : cell) {
        words[spot.nWord] |= static_cast<uint16_t>(value << spot.nBit);
    }
    return words;
}

uint32_t fieldMaximum(const Cell& cell) {
    return cell.empty() ? 0xFF : (1u << cell.front().nWidth) - 1;
}

std::string where(uint32_t nChipType, size_t nByte, uint32_t value) {
    return "chip " + std::to_string(nChipType) + " byte " + std::to_string(nByte) + " = " +
           std::to_string(value);
}

TEST(OptionWords, DefaultRecordEncodesZeroForEveryChip) {
    for (uint32_t nChipType = 0; nChipType <= 10; ++nChipType) {
        const CcfgBlock block = EncodeOptionWords(nChipType, kDefaultUiOptRecord);
        EXPECT_EQ(block.wCount, 4) << nChipType;
        EXPECT_EQ(block.wAddress, (std::array<uint16_t, 4>{0x401C, 0x401D, 0x401E, 0x401F}));
        EXPECT_EQ(block.wValue, Words{}) << nChipType;
    }
}

// Each byte alone, at its lowest bit, its whole field and a whole byte, lands exactly where the
// chip puts it and nowhere else; the project load limit is the field's width.
TEST(OptionWords, EveryFieldOfEveryChip) {
    for (const auto& field : kFields) {
        for (uint32_t nChipType = 1; nChipType <= kChipCount; ++nChipType) {
            const Cell& cell = field.chips[nChipType - 1];
            const uint32_t dwMaximum = fieldMaximum(cell);
            for (const uint32_t value : {1u, dwMaximum, 0xFFu}) {
                UiOptRecord record = kDefaultUiOptRecord;
                record[field.nByte] = static_cast<uint8_t>(value);
                const Words expected = wordsFor(cell, static_cast<uint8_t>(value));
                EXPECT_EQ(EncodeOptionWords(nChipType, record).wValue, expected)
                    << where(nChipType, field.nByte, value);
            }
            EXPECT_EQ(OptionFieldMaximum(nChipType, field.nByte), dwMaximum)
                << where(nChipType, field.nByte, dwMaximum);
        }
    }
}

// All fields at their maximum together are the OR of the fields alone: no field overwrites
// another, and none is read from a neighbour's byte.
TEST(OptionWords, AllFieldsOfAChipTogether) {
    for (uint32_t nChipType = 1; nChipType <= kChipCount; ++nChipType) {
        UiOptRecord record = kDefaultUiOptRecord;
        Words expected{};
        for (const auto& field : kFields) {
            const Cell& cell = field.chips[nChipType - 1];
            if (cell.empty()) {
                continue;
            }
            const auto value = static_cast<uint8_t>(fieldMaximum(cell));
            record[field.nByte] = value;
            const Words words = wordsFor(cell, value);
            for (size_t i = 0; i < words.size(); ++i) {
                expected[i] |= words[i];
            }
        }
        EXPECT_EQ(EncodeOptionWords(nChipType, record).wValue, expected) << "chip " << nChipType;
    }
}

TEST(OptionWords, UnknownChipsEncodeNothingAndLimitNothing) {
    UiOptRecord record;
    record.fill(0xFF);
    for (const uint32_t nChipType : {0u, 11u}) {
        EXPECT_EQ(EncodeOptionWords(nChipType, record).wValue, Words{}) << nChipType;
        for (size_t nByte = 0; nByte < kUiOptBytes; ++nByte) {
            EXPECT_EQ(OptionFieldMaximum(nChipType, nByte), 0xFFu)
                << "chip " << nChipType << " byte " << nByte;
        }
    }
}

// The code-protection word 0x401F: every chip through its variant, at the edge sectors of each
// variant. Protection is on for any LOCK_ENABLE but 0.
TEST(OptionWords, ProtectionWordOfEveryChip) {
    enum Variant { A, B, C, D };
    const Variant variantOf[kChipCount] = {A, B, B, C, D, C, B, B, B, B};
    const struct {
        uint8_t nEnable;
        uint8_t nKind; // LOCK_BYTE: 0 full, 1 partial
        uint8_t nEndSector;
        Words expected; // the word in variants A, B, C, D
    } cases[] = {
        // Off, whatever else the record says.
        {0, 0, 0, {0x00, 0x00, 0x00, 0x00}},
        {0, 0, 9, {0x00, 0x00, 0x00, 0x00}},
        {0, 1, 5, {0x00, 0x00, 0x00, 0x00}},
        {0, 1, 42, {0x00, 0x00, 0x00, 0x00}},
        // Full: the end sector does not matter.
        {1, 0, 0, {0x7F, 0xFF, 0xFF, 0xFF}},
        {1, 0, 9, {0x7F, 0xFF, 0xFF, 0xFF}},
        {1, 0, 200, {0x7F, 0xFF, 0xFF, 0xFF}},
        // Any non-zero LOCK_ENABLE is on.
        {2, 0, 9, {0x7F, 0xFF, 0xFF, 0xFF}},
        {2, 1, 5, {0x05, 0x85, 0x85, 0x85}},
        {0xFF, 1, 42, {0x2A, 0xAA, 0x2A, 0x2A}},
        // Any non-zero LOCK_BYTE is partial.
        {1, 2, 5, {0x05, 0x85, 0x85, 0x85}},
        {1, 0xFF, 0, {0x00, 0x81, 0x81, 0x81}},
        // Partial: A is the sector itself; B, C, D take 0 as 1 and set the enable bit; C and D
        // leave it off for sector 42; C clamps at 127, D at 47.
        {1, 1, 0, {0x00, 0x81, 0x81, 0x81}},
        {1, 1, 1, {0x01, 0x81, 0x81, 0x81}},
        {1, 1, 2, {0x02, 0x82, 0x82, 0x82}},
        {1, 1, 41, {0x29, 0xA9, 0xA9, 0xA9}},
        {1, 1, 42, {0x2A, 0xAA, 0x2A, 0x2A}},
        {1, 1, 43, {0x2B, 0xAB, 0xAB, 0xAB}},
        {1, 1, 46, {0x2E, 0xAE, 0xAE, 0xAE}},
        {1, 1, 47, {0x2F, 0xAF, 0xAF, 0xAF}},
        {1, 1, 48, {0x30, 0xB0, 0xB0, 0xAF}},
        {1, 1, 60, {0x3C, 0xBC, 0xBC, 0xAF}},
        {1, 1, 126, {0x7E, 0xFE, 0xFE, 0xAF}},
        {1, 1, 127, {0x7F, 0xFF, 0xFF, 0xAF}},
        {1, 1, 128, {0x80, 0x80, 0xFF, 0xAF}},
        {1, 1, 170, {0xAA, 0xAA, 0xFF, 0xAF}},
        {1, 1, 200, {0xC8, 0xC8, 0xFF, 0xAF}},
        {1, 1, 255, {0xFF, 0xFF, 0xFF, 0xAF}},
    };
    for (uint32_t nChipType = 1; nChipType <= kChipCount; ++nChipType) {
        const Variant variant = variantOf[nChipType - 1];
        for (const auto& c : cases) {
            UiOptRecord record = kDefaultUiOptRecord;
            record[kOptLockEnable] = c.nEnable;
            record[kOptLockByte] = c.nKind;
            record[kOptLockEndSec] = c.nEndSector;
            record[3] = 0x33; // the start sector is never encoded
            const UiOptRecord stored = record;
            EXPECT_EQ(EncodeOptionWords(nChipType, record).wValue,
                      (Words{0, 0, 0, c.expected[variant]}))
                << "chip " << nChipType << " enable " << int(c.nEnable) << " kind " << int(c.nKind)
                << " e " << int(c.nEndSector);
            // The adjustment is the encoder's own; the caller's record keeps the stored sector.
            EXPECT_EQ(record, stored);
        }
        // The switches shift into nothing: every value is taken, non-zero as on.
        for (const size_t nByte : {kOptLockEnable, kOptLockByte}) {
            EXPECT_EQ(OptionFieldMaximum(nChipType, nByte), 0xFFu) << where(nChipType, nByte, 0xFF);
        }
        EXPECT_EQ(OptionFieldMaximum(nChipType, kOptLockEndSec), 0xFFu) << nChipType;
    }
}

TEST(OptionWords, BlockBytesAreTheLowBytes) {
    CcfgBlock block;
    block.wValue = {0x180, 0x3FC0, 0x12, 0xAF};
    EXPECT_EQ(OptionBlockBytes(block), (std::array<uint8_t, 4>{0x80, 0xC0, 0x12, 0xAF}));
}

// What a chip's registers hold reads back as a record that encodes to the same registers, for
// every field of every chip and every kind of protection. End sectors stop at 127: above it the
// word of most chips has lost the sector's top bit.
TEST(OptionWords, DecodingTheRegistersGivesTheirRecordBack) {
    std::mt19937 random(7);
    for (uint32_t nChipType = 1; nChipType <= kChipCount; ++nChipType) {
        for (int nTrial = 0; nTrial < 500; ++nTrial) {
            UiOptRecord record{};
            for (size_t nByte = 0; nByte < record.size(); ++nByte) {
                const uint32_t nMaximum =
                    nByte == kOptLockEndSec ? 127 : OptionFieldMaximum(nChipType, nByte);
                record[nByte] = uint8_t(random() % (nMaximum + 1));
            }
            const CcfgBlock block = EncodeOptionWords(nChipType, record);
            const UiOptRecord decoded = DecodeOptionWords(nChipType, OptionBlockBytes(block));
            ASSERT_EQ(EncodeOptionWords(nChipType, decoded), block)
                << "chip " << nChipType << " trial " << nTrial;
        }
    }
    // Chip 0 has no encoding: the default record.
    EXPECT_EQ(DecodeOptionWords(0, {0xFF, 0xFF, 0xFF, 0xFF}), kDefaultUiOptRecord);
}

TEST(OptionWords, DecodedProtection) {
    const struct {
        uint32_t nChipType;
        uint8_t nWord;
        uint8_t nEnable, nKind, nEndSector;
    } cases[] = {
        {3, 0x00, 0, 0, 0},  {3, 0xFF, 1, 0, 0},  {3, 0x85, 1, 1, 5}, // KM4013, variant B
        {1, 0x7F, 1, 0, 0},  {1, 0x05, 1, 1, 5},                      // KMC4001, variant A
        {4, 0x2A, 1, 1, 42}, {5, 0xAF, 1, 1, 47},                     // KM4032 (C), KM3001 (D)
    };
    for (const auto& c : cases) {
        const UiOptRecord record = DecodeOptionWords(c.nChipType, {0, 0, 0, c.nWord});
        EXPECT_EQ(record[kOptLockEnable], c.nEnable) << c.nChipType << " " << int(c.nWord);
        EXPECT_EQ(record[kOptLockByte], c.nKind) << c.nChipType << " " << int(c.nWord);
        EXPECT_EQ(record[kOptLockEndSec], c.nEndSector) << c.nChipType << " " << int(c.nWord);
    }
}

} // namespace
