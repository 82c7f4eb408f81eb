#pragma once
// The chips' four option registers (0x401C..0x401F) and how each chip encodes them from the
// 19-byte option record that the project option file keeps.

#include <array>
#include <cstddef>
#include <cstdint>

// The option record, one byte per key of [KM40xxUIOpt], in key-table order.
constexpr size_t kUiOptBytes = 19;
using UiOptRecord = std::array<uint8_t, kUiOptBytes>;

// Record bytes the encoder and the project load look at by name.
constexpr size_t kOptLockEnable = 0;
constexpr size_t kOptLockFull = 1;
constexpr size_t kOptLockByte = 2;
constexpr size_t kOptLockEndSec = 4;
constexpr size_t kOptWdtBtEn = 16;  // KM4025: "MTP 16KB"
constexpr size_t kOptWdtRstEn = 17; // KM4025: "Verify PRam"

// The record a project starts with when its file has no option keys: all 0 but LOCK_FULL.
constexpr UiOptRecord kDefaultUiOptRecord = {0, 1};

// The option registers of the selected chip. Only the low byte of a value reaches the chip; the
// high byte keeps whatever an over-wide record byte shifted there.
struct CcfgBlock {
    static constexpr uint16_t kCount = 4;
    uint16_t wCount = kCount;
    std::array<uint16_t, kCount> wAddress = {0x401C, 0x401D, 0x401E, 0x401F};
    std::array<uint16_t, kCount> wValue = {};

    bool operator==(const CcfgBlock&) const = default;
};

// The four option registers of nChipType (1..10) for the record. Chip 0 gives all zeros. The
// record is taken by value: the end-sector adjustment of the protection word is made on this copy
// and never reaches the caller's record.
CcfgBlock EncodeOptionWords(uint32_t nChipType, UiOptRecord record);

// As EncodeOptionWords, but the end-sector adjustment stays in the record, as it does in the copy
// a Register Config dialog holds (and shows, and saves).
CcfgBlock EncodeOptionWordsAdjusting(uint32_t nChipType, UiOptRecord& record);

// The largest value record byte nByte can take on nChipType: the width of the field its encoder
// places it in; 255 for the protection switches LOCK_ENABLE and LOCK_BYTE (non-zero is on) and for
// a byte the chip does not encode (or for chip 0). A larger value would be cut into another.
uint32_t OptionFieldMaximum(uint32_t nChipType, size_t nByte);

// The record a chip's four option registers (0x401C..0x401F, as read from the chip) come from:
// every field the chip encodes read back from its bits, the protection from the protection word;
// the bytes the chip does not encode keep their defaults. Protection that no record gives (a word
// of another variant) reads as partial protection up to the sector the word names.
UiOptRecord DecodeOptionWords(uint32_t nChipType,
                              const std::array<uint8_t, CcfgBlock::kCount>& values);

// The 4-byte option block that ends the flash image: the low bytes in register order.
std::array<uint8_t, CcfgBlock::kCount> OptionBlockBytes(const CcfgBlock& block);
