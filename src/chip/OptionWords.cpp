#include "OptionWords.hpp"

#include <algorithm>
#include <iterator>
#include <span>

namespace {

// Where one record byte goes in a register: shifted left and ORed in, never masked, so a byte
// wider than its field of nBits spills into the bits above it (project load refuses such a byte).
struct Placement {
    uint8_t nByte;
    uint8_t nShift;
    uint8_t nBits;
};
using WordLayout = std::span<const Placement>;

// How a chip turns the end sector of a partial protection into the code-protection word.
enum class Protection { A, B, C, D };

struct Encoding {
    uint32_t nChipType;
    // 0x401C, 0x401D, 0x401E; 0x401F is the protection word.
    WordLayout words[3];
    Protection protection;
};

constexpr Placement kCfg1CKmc4001[] = {{14, 7, 1}, {13, 6, 1}, {12, 4, 2}, {11, 2, 2}, {10, 1, 1}};
constexpr Placement kCfg1DBase[] = {{7, 6, 2}, {16, 5, 1}, {17, 4, 1}, {8, 0, 2}};
constexpr Placement kCfg1DKm4002[] = {{7, 6, 2}, {16, 5, 1}, {17, 4, 1}};
constexpr Placement kCfg1DVccMode[] = {{7, 6, 2}, {16, 5, 1}, {17, 4, 1}, {10, 2, 1}, {8, 0, 2}};
constexpr Placement kCfg1DZornk[] = {{7, 6, 2}, {9, 5, 1}, {10, 2, 1}, {8, 0, 2}};
constexpr Placement kCfg1EKmc4001[] = {{5, 7, 1}, {6, 6, 1}, {15, 5, 1}, {9, 0, 1}};
constexpr Placement kCfg1EKm4012[] = {{5, 7, 1}, {6, 6, 1}, {15, 5, 1}, {12, 1, 2}};
constexpr Placement kCfg1EKm4002[] = {{5, 7, 1}, {15, 5, 1}, {12, 1, 2}};
constexpr Placement kCfg1EVbb[] = {{5, 7, 1}, {6, 6, 1}, {15, 5, 1}, {18, 4, 1}, {12, 1, 2}};
// KM3001 places byte 10 twice: bit 2 of 0x401D and bit 3 of 0x401E.
constexpr Placement kCfg1EKm3001[] = {{5, 7, 1},  {6, 6, 1},  {15, 5, 1},
                                      {18, 4, 1}, {10, 3, 1}, {12, 1, 2}};

constexpr Encoding kEncodings[] = {
    {1, {kCfg1CKmc4001, kCfg1DBase, kCfg1EKmc4001}, Protection::A}, // KMC4001
    {2, {{}, kCfg1DBase, kCfg1EKm4012}, Protection::B},             // KM4012
    {3, {{}, kCfg1DBase, kCfg1EVbb}, Protection::B},                // KM4013
    {4, {{}, kCfg1DVccMode, kCfg1EVbb}, Protection::C},             // KM4032
    {5, {{}, kCfg1DVccMode, kCfg1EKm3001}, Protection::D},          // KM3001
    {6, {{}, kCfg1DKm4002, kCfg1EKm4002}, Protection::C},           // KM4002
    {7, {{}, kCfg1DZornk, kCfg1EVbb}, Protection::B},               // KM4015
    {8, {{}, kCfg1DZornk, kCfg1EVbb}, Protection::B},               // KM4025
    {9, {{}, kCfg1DZornk, kCfg1EVbb}, Protection::B},               // KM2012
    {10, {{}, kCfg1DZornk, kCfg1EVbb}, Protection::B},              // KM2022
};

uint16_t encodeWord(const WordLayout& layout, const UiOptRecord& record) {
    uint16_t wValue = 0;
    for (const Placement& place : layout) {
        wValue |= static_cast<uint16_t>(record[place.nByte] << place.nShift);
    }
    return wValue;
}

// The end sector as the chip's dialog adjusts it when it loads the record.
uint8_t adjustEndSector(Protection protection, uint8_t nSector) {
    if (protection == Protection::A) {
        return nSector;
    }
    nSector = std::max<uint8_t>(nSector, 1);
    if (protection == Protection::C) {
        nSector = std::min<uint8_t>(nSector, 127);
    } else if (protection == Protection::D) {
        nSector = std::min<uint8_t>(nSector, 47);
    }
    return nSector;
}

uint16_t protectionWord(Protection protection, UiOptRecord& record) {
    if (record[kOptLockEnable] == 0) {
        return 0x00;
    }
    if (record[kOptLockByte] == 0) {
        return protection == Protection::A ? 0x7F : 0xFF;
    }
    record[kOptLockEndSec] = adjustEndSector(protection, record[kOptLockEndSec]);
    const uint8_t nSector = record[kOptLockEndSec];
    if (protection == Protection::A) {
        return nSector;
    }
    // On variants C and D the chip's encoding leaves the enable bit off for sector 42.
    if (protection != Protection::B && nSector == 42) {
        return nSector;
    }
    return nSector | 0x80;
}

const Encoding* findEncoding(uint32_t nChipType) {
    for (const Encoding& encoding : kEncodings) {
        if (encoding.nChipType == nChipType) {
            return &encoding;
        }
    }
    return nullptr;
}

} // namespace

uint32_t OptionFieldMaximum(uint32_t nChipType, size_t nByte) {
    const Encoding* pEncoding = findEncoding(nChipType);
    if (!pEncoding) {
        return 0xFF;
    }
    // The protection switches are read as "non-zero is on" and are shifted nowhere, so every
    // value a byte holds means something.
    if (nByte == kOptLockEnable || nByte == kOptLockByte) {
        return 0xFF;
    }
    for (const WordLayout& layout : pEncoding->words) {
        for (const Placement& place : layout) {
            if (place.nByte == nByte) {
                return (1u << place.nBits) - 1;
            }
        }
    }
    return 0xFF;
}

CcfgBlock EncodeOptionWords(uint32_t nChipType, UiOptRecord record) {
    return EncodeOptionWordsAdjusting(nChipType, record);
}

CcfgBlock EncodeOptionWordsAdjusting(uint32_t nChipType, UiOptRecord& record) {
    CcfgBlock block;
    if (const Encoding* pEncoding = findEncoding(nChipType)) {
        for (size_t i = 0; i < std::size(pEncoding->words); ++i) {
            block.wValue[i] = encodeWord(pEncoding->words[i], record);
        }
        block.wValue[3] = protectionWord(pEncoding->protection, record);
    }
    return block;
}

UiOptRecord DecodeOptionWords(uint32_t nChipType,
                              const std::array<uint8_t, CcfgBlock::kCount>& values) {
    UiOptRecord record = kDefaultUiOptRecord;
    const Encoding* pEncoding = findEncoding(nChipType);
    if (!pEncoding) {
        return record;
    }
    for (size_t i = 0; i < std::size(pEncoding->words); ++i) {
        for (const Placement& place : pEncoding->words[i]) {
            record[place.nByte] = uint8_t((values[i] >> place.nShift) & ((1u << place.nBits) - 1));
        }
    }
    const uint8_t nWord = values[3];
    const uint8_t nFull = pEncoding->protection == Protection::A ? 0x7F : 0xFF;
    if (nWord != 0) {
        record[kOptLockEnable] = 1;
        record[kOptLockByte] = nWord == nFull ? 0 : 1;
        record[kOptLockFull] = nWord == nFull ? 1 : 0;
        if (nWord != nFull) {
            // Variant A keeps the sector as it is; the others add the enable bit 0x80.
            record[kOptLockEndSec] =
                pEncoding->protection == Protection::A ? nWord : uint8_t(nWord & 0x7F);
        }
    }
    return record;
}

std::array<uint8_t, CcfgBlock::kCount> OptionBlockBytes(const CcfgBlock& block) {
    std::array<uint8_t, CcfgBlock::kCount> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(block.wValue[i]);
    }
    return bytes;
}
