/*
 * Tests the chip catalogue: every row is found by name whatever its case, and its layout fields
 * are checked. Each row also sits at index chip type minus one, so the pointer a lookup returns is
 * the row itself. The project header text is built from a layout, with the system-table address
 * written into a fixed CRLF template. The file form of that text turns each "\r\n" into "\r\r\n".
 */
#include "ChipCatalogue.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ChipCatalogue, RowsAndLookupIgnoringCase) {
    const struct {
        const char* szName;
        uint32_t nChipType;
        uint32_t dwFlashSize;
        uint16_t wOptionBlock;
        uint16_t wSysTable;
        const char* szHeader;
        int32_t nMode;
    } cases[] = {
        {"kmc4001", 1, 0x4000, 0x3FFC, 0x3FFB, "KM40xx_Sys", 1},
        {"KM4012", 2, 0x4000, 0x3FFC, 0x3FFB, "KM40xx_Sys", 1},
        {"Km4013", 3, 0x8000, 0x7FFC, 0x7FFB, "KM4013_Sys", 4},
        {"KM4032", 4, 0x4000, 0x3FFC, 0x3FFB, "KM40xx_Sys", 1},
        {"km3001", 5, 0x1800, 0x17FC, 0x17FB, "KM3001_Sys", 5},
        {"KM4002", 6, 0x4000, 0x3FFC, 0x3FFB, "KM40xx_Sys", 1},
        {"KM4015", 7, 0x8000, 0x7FFC, 0x7FFB, "KM4013_Sys", 4},
        {"km4025", 8, 0x8000, 0x7FFC, 0x7FFB, "KM4013_Sys", 4},
        {"KM2012", 9, 0x4000, 0x3FFC, 0x3FFB, "KM40xx_Sys", 1},
        {"KM2022", 10, 0x8000, 0x7FFC, 0x7FFB, "KM4013_Sys", 4},
    };
    EXPECT_EQ(GetChipCatalogue().size(), std::size(cases));
    for (const auto& c : cases) {
        const ChipInfo* pChip = FindChipByName(c.szName);
        ASSERT_NE(pChip, nullptr) << c.szName;
        EXPECT_EQ(pChip->nChipType, c.nChipType);
        // FindChipByName returns a pointer into the catalogue itself, not a copy, and types run
        // from 1, so type 3 is element 2.
        EXPECT_EQ(&GetChipCatalogue()[c.nChipType - 1], pChip);
        EXPECT_EQ(pChip->layout.dwFlashSize, c.dwFlashSize) << c.szName;
        EXPECT_EQ(pChip->layout.wOptionBlock, c.wOptionBlock) << c.szName;
        EXPECT_EQ(pChip->layout.wSysTable, c.wSysTable) << c.szName;
        EXPECT_STREQ(pChip->layout.szHeaderName, c.szHeader) << c.szName;
        EXPECT_EQ(pChip->layout.nImageMode, c.nMode) << c.szName;
    }
    // An empty name, a prefix, a longer name, a name with leading characters and an unlisted name
    // all give null, so only a whole-name match counts.
    for (const char* szUnknown : {"", "KM40", "KM40130", "xxKM4013", "KM9999"}) {
        EXPECT_EQ(FindChipByName(szUnknown), nullptr) << szUnknown;
    }
    EXPECT_EQ(kNoChipLayout.dwFlashSize, 0x4000u);
}

TEST(ChipCatalogue, ProjectHeader) {
    const struct {
        const char* szChip;
        const char* szAddress;
    } cases[] = {{"KM4013", "0x7ffb"}, {"KM3001", "0x17fb"}, {"KM2012", "0x3ffb"}};
    for (const auto& c : cases) {
        const ChipLayout& layout = FindChipByName(c.szChip)->layout;
        const std::string text = BuildProjectHeaderText(layout);
        // The address is wSysTable in lowercase hex, so a wSysTable of 0x7FFB appears as "0x7ffb".
        EXPECT_EQ(text, std::string("#ifndef __VL_MCU_CONFIG_H_\r\n#define __VL_MCU_CONFIG_H_\r\n"
                                    "\r\n\r\n unsigned char code SysTable[5] _at_ ") +
                            c.szAddress + ";\r\n\r\n#endif  //endif __VL_MCU_CONFIG_H_\r\n");
    }
}

TEST(ChipCatalogue, HeaderFileBytesAsATextModeStreamLeavesThem) {
    // Every "\r\n" of the header text appears here as "\r\r\n", while the text between line ends
    // stays unchanged.
    EXPECT_EQ(BuildProjectHeaderFile(FindChipByName("KM4013")->layout),
              "#ifndef __VL_MCU_CONFIG_H_\r\r\n#define __VL_MCU_CONFIG_H_\r\r\n\r\r\n\r\r\n"
              " unsigned char code SysTable[5] _at_ 0x7ffb;\r\r\n\r\r\n"
              "#endif  //endif __VL_MCU_CONFIG_H_\r\r\n");
}

} // namespace
