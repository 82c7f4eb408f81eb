#include "ProjectState.hpp"

#include <gtest/gtest.h>

namespace {

struct Before {
    uint32_t nChipType;
    bool bMtp16k;
    bool bVerifyPram;
};

TEST(ProjectState, SelectChipFromDeviceNames) {
    const struct {
        const char* szDevice1;
        const char* szDevice2;
        Before before; // chip, "MTP 16KB", "Verify PRam" before the selection
        int nResult;
        uint32_t nChipType;
        bool bMtp16k;
        bool bVerifyPram;
    } cases[] = {
        {"xxkm4025", "", {0, false, false}, 1, 8, false, false},
        {"", "??KM4013", {0, false, false}, 1, 3, false, false},
        {"12KM4013", "12KM4015", {0, false, false}, 1, 3, false, false},
        {"12kMc4001", "", {5, false, false}, 1, 1, false, false},
        // The two leading characters are always skipped.
        {"KM4013", "", {3, false, false}, 1, 0, false, false},
        {"x", "", {3, false, false}, 1, 0, false, false},
        {"xxKM4013 ", "", {3, false, false}, 1, 0, false, false},
        {"xxKM40", "", {3, false, false}, 1, 0, false, false},
        // Both empty: nothing changes.
        {"", "", {7, true, true}, 0, 7, true, true},
        // KM2012 and KM2022 preset the flash switches; other chips leave them.
        {"xxKM2012", "", {0, false, true}, 1, 9, true, false},
        {"xxkm2022", "", {0, true, true}, 1, 10, false, false},
        {"xxKM4025", "", {0, true, true}, 1, 8, true, true},
        {"xxunknown", "", {9, true, false}, 1, 0, true, false},
    };
    for (const auto& c : cases) {
        ProjectState state;
        state.nChipType = c.before.nChipType;
        state.bMtp16k = c.before.bMtp16k;
        state.bVerifyPram = c.before.bVerifyPram;
        EXPECT_EQ(SelectChipFromDeviceNames(state, c.szDevice1, c.szDevice2), c.nResult)
            << c.szDevice1 << "|" << c.szDevice2;
        EXPECT_EQ(state.nChipType, c.nChipType) << c.szDevice1 << "|" << c.szDevice2;
        EXPECT_EQ(state.bMtp16k, c.bMtp16k) << c.szDevice1 << "|" << c.szDevice2;
        EXPECT_EQ(state.bVerifyPram, c.bVerifyPram) << c.szDevice1 << "|" << c.szDevice2;
    }
}

TEST(ProjectState, SizeGroup) {
    const struct {
        uint32_t nChipType;
        bool bMtp16k;
        uint32_t dwFlashSize;
        uint16_t wOptionBlock;
        int32_t nImageMode;
    } cases[] = {
        {8, false, 0x8000, 0x7FFC, 4},  {8, true, 0x4000, 0x3FFC, 1},
        {10, true, 0x8000, 0x7FFC, 4},  {9, true, 0x4000, 0x3FFC, 1},
        {5, false, 0x1800, 0x17FC, 5},  {0, false, 0x4000, 0x3FFC, 1},
        {11, false, 0x4000, 0x3FFC, 1},
    };
    for (const auto& c : cases) {
        ProjectState state;
        state.nChipType = c.nChipType;
        state.bMtp16k = c.bMtp16k;
        const ChipLayout& layout = SelectedLayout(state);
        EXPECT_EQ(layout.dwFlashSize, c.dwFlashSize) << c.nChipType;
        EXPECT_EQ(layout.wOptionBlock, c.wOptionBlock) << c.nChipType;
        EXPECT_EQ(layout.nImageMode, c.nImageMode) << c.nChipType;
    }
}

} // namespace
