#pragma once
// The ten chips the driver serves, keyed by nChipType, with what differs between them: flash
// size, option block and SysTable addresses, the C51 header that reserves the SysTable, and the
// image mode of the HEX converter.

#include <cstdint>
#include <span>
#include <string>

struct ChipLayout {
    uint32_t dwFlashSize;
    uint16_t wOptionBlock; // the last four bytes of the flash
    uint16_t wSysTable;    // five bytes: one below the option block to the end of the flash
    const char* szHeaderName;
    int32_t nImageMode; // C_CLHexToBin mode
};

struct ChipInfo {
    uint32_t nChipType;
    const char* szDeviceName;
    ChipLayout layout;
};

// The layout used when no known chip is selected (the 16 KB group).
extern const ChipLayout kNoChipLayout;

// The catalogue rows, nChipType 1 to 10 in order. KM4025 is listed with its 32 KB layout;
// "MTP 16KB" moves it to the 16 KB group.
std::span<const ChipInfo> GetChipCatalogue();

// The row whose device name equals szName ignoring case; null when there is none.
const ChipInfo* FindChipByName(const char* szName);

// The project header text that reserves the SysTable of this layout, lines ending in CR LF.
std::string BuildProjectHeaderText(const ChipLayout& layout);

// The header file's bytes as the driver leaves them on disk: the text went through a text-mode
// stream, so every line ends with CR CR LF.
std::string BuildProjectHeaderFile(const ChipLayout& layout);
