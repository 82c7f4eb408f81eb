/*
 * Holds a fixed table of ten chips, each with an index, a device name and one of three memory
 * layouts. It finds a chip by name and builds the project configuration header text. That header
 * declares SysTable at the layout's wSysTable address. BuildProjectHeaderFile puts a carriage
 * return before every line feed of that text.
 */
#include "ChipCatalogue.hpp"

#include "CLString.hpp"
#include "HexToBin.hpp"

namespace {

constexpr ChipLayout k16K{0x4000, 0x3FFC, 0x3FFB, "KM40xx_Sys", C_CLHexToBin::kMode16K};
constexpr ChipLayout k32K{0x8000, 0x7FFC, 0x7FFB, "KM4013_Sys", C_CLHexToBin::kMode32K};
constexpr ChipLayout k6K{0x1800, 0x17FC, 0x17FB, "KM3001_Sys", C_CLHexToBin::kMode6K};

constexpr ChipInfo kChips[] = {
    {1, "KMC4001", k16K}, {2, "KM4012", k16K},  {3, "KM4013", k32K}, {4, "KM4032", k16K},
    {5, "KM3001", k6K},   {6, "KM4002", k16K},  {7, "KM4015", k32K}, {8, "KM4025", k32K},
    {9, "KM2012", k16K},  {10, "KM2022", k32K},
};

} // namespace

// Equal to the 16K layout.
const ChipLayout kNoChipLayout = k16K;

std::span<const ChipInfo> GetChipCatalogue() {
    return kChips;
}

const ChipInfo* FindChipByName(const char* szName) {
    for (const ChipInfo& chip : kChips) {
        // Names are compared without regard to case, and the first match is returned; an unknown
        // name gives nullptr.
        if (CompareTextNoCase(chip.szDeviceName, szName) == 0) {
            return &chip;
        }
    }
    return nullptr;
}

std::string BuildProjectHeaderText(const ChipLayout& layout) {
    C_CLString table;
    table.Format(" unsigned char code SysTable[5] _at_ 0x%x;", layout.wSysTable);
    return std::string("#ifndef __VL_MCU_CONFIG_H_\r\n") + "#define __VL_MCU_CONFIG_H_\r\n" +
           "\r\n" + "\r\n" + table.Str() + "\r\n" + "\r\n" +
           "#endif  //endif __VL_MCU_CONFIG_H_\r\n";
}

std::string BuildProjectHeaderFile(const ChipLayout& layout) {
    std::string bytes;
    for (char ch : BuildProjectHeaderText(layout)) {
        if (ch == '\n') {
            bytes += '\r';
        }
        bytes += ch;
    }
    return bytes;
}
