/*
 * Table-driven tests of the free functions that choose a chip type for a ProjectState and derive
 * its layout and flash switches from it. Each case builds a fresh ProjectState and presets
 * nChipType, bMtp16k and bVerifyPram. It then calls one function and compares the return value or
 * the changed fields with the table. SelectChipFromDeviceNames writes the chip and sometimes the
 * switches. SelectedLayout and ChecksumLastPage read the chip and switches, and ApplyFlashSwitches
 * copies record bytes into the switches depending on the chip. ChipFromIdentity maps a
 * family/model byte pair to a chip and calls its callback for one more byte only for family 0x20
 * model 0x02.
 */
#include "ProjectState.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// The project state before SelectChipFromDeviceNames runs; the table shows which of these fields
// the call overwrites, e.g. chip 5 becomes 1 for "12kMc4001".
struct Before {
    uint32_t nChipType;
    bool bMtp16k;
    bool bVerifyPram;
};

// A non-empty first name wins: "12KM4013" with "12KM4015" gives 3, and an empty first name falls
// back to the second. Matching ignores case ("xxkm4025" gives 8 like "xxKM4025"). A name that
// matches nothing still returns 1 but sets chip 0, while two empty names return 0 and leave every
// field as it was.
TEST(ProjectState, SelectChipFromDeviceNames) {
    const struct {
        const char* szDevice1;
        const char* szDevice2;
        Before before; // chip, "MTP 16KB", "Verify PRam" before the selection
        // Expected return: 1 whenever either name is non-empty, even an unknown one, and 0 only
        // when both are empty.
        int nResult;
        uint32_t nChipType;
        bool bMtp16k;
        bool bVerifyPram;
    } cases[] = {
        {"xxkm4025", "", {0, false, false}, 1, 8, false, false},
        {"", "??KM4013", {0, false, false}, 1, 3, false, false},
        {"12KM4013", "12KM4015", {0, false, false}, 1, 3, false, false},
        {"12kMc4001", "", {5, false, false}, 1, 1, false, false},
        {"xxKM4012", "", {0, false, false}, 1, 2, false, false},
        {"xxkm4032", "", {0, false, false}, 1, 4, false, false},
        {"xxKm3001", "", {0, false, false}, 1, 5, false, false},
        {"xxKM4002", "", {0, false, false}, 1, 6, false, false},
        {"xxKM4015", "", {0, true, true}, 1, 7, true, true},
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
    // A fresh ProjectState per case, so one selection cannot leak into the next row; only the
    // three fields under test are preset.
    for (const auto& c : cases) {
        ProjectState state;
        state.nChipType = c.before.nChipType;
        state.bMtp16k = c.before.bMtp16k;
        state.bVerifyPram = c.before.bVerifyPram;
        // The streamed names label a failing row, since every row runs inside this one test.
        EXPECT_EQ(SelectChipFromDeviceNames(state, c.szDevice1, c.szDevice2), c.nResult)
            << c.szDevice1 << "|" << c.szDevice2;
        EXPECT_EQ(state.nChipType, c.nChipType) << c.szDevice1 << "|" << c.szDevice2;
        EXPECT_EQ(state.bMtp16k, c.bMtp16k) << c.szDevice1 << "|" << c.szDevice2;
        EXPECT_EQ(state.bVerifyPram, c.bVerifyPram) << c.szDevice1 << "|" << c.szDevice2;
    }
}

// Expected fields of the ChipLayout that SelectedLayout returns; the three groups below cover
// every chip in the table.
struct Group {
    uint32_t dwFlashSize;
    uint16_t wOptionBlock;
    uint16_t wSysTable;
    const char* szHeaderName;
    int32_t nImageMode;
};
// In each group the option block sits 4 below the flash size and the system table 5 below, e.g.
// 0x4000 - 4 = 0x3FFC and 0x4000 - 5 = 0x3FFB.
constexpr Group k16K{0x4000, 0x3FFC, 0x3FFB, "KM40xx_Sys", 1};
constexpr Group k32K{0x8000, 0x7FFC, 0x7FFB, "KM4013_Sys", 4};
constexpr Group k6K{0x1800, 0x17FC, 0x17FB, "KM3001_Sys", 5};

// Every chip, also none and an unknown one, with "MTP 16KB" and "Verify PRam" off and on: the
// size group and the last page of the flash checksum.
TEST(ProjectState, SizeGroupAndChecksumPagesOfEveryChip) {
    // Each row gives the group for MTP 16KB off and on, and the last page for Verify PRam off and
    // on. For chips 0 to 7 and 11 neither switch matters, and the page is the flash size / 128 - 1
    // (0x8000 / 128 - 1 = 255, 0x1800 / 128 - 1 = 47). Chips 8 to 10 end at page 127, or at page
    // 15 with Verify PRam on. Only chip 8 changes group with MTP 16KB.
    const struct {
        uint32_t nChipType;
        Group group[2];   // "MTP 16KB" off, on
        uint8_t nPage[2]; // "Verify PRam" off, on
    } cases[] = {
        {0, {k16K, k16K}, {127, 127}}, {1, {k16K, k16K}, {127, 127}},
        {2, {k16K, k16K}, {127, 127}}, {3, {k32K, k32K}, {255, 255}},
        {4, {k16K, k16K}, {127, 127}}, {5, {k6K, k6K}, {47, 47}},
        {6, {k16K, k16K}, {127, 127}}, {7, {k32K, k32K}, {255, 255}},
        {8, {k32K, k16K}, {127, 15}},  {9, {k16K, k16K}, {127, 15}},
        {10, {k32K, k32K}, {127, 15}}, {11, {k16K, k16K}, {127, 127}},
    };
    for (const auto& c : cases) {
        // All four switch combinations per chip, so a switch that wrongly affected a chip shows up
        // under some combination.
        for (const bool bMtp16k : {false, true}) {
            for (const bool bVerifyPram : {false, true}) {
                ProjectState state;
                state.nChipType = c.nChipType;
                state.bMtp16k = bMtp16k;
                state.bVerifyPram = bVerifyPram;
                const ChipLayout& layout = SelectedLayout(state);
                // The bool indexes the two-element arrays directly: false picks [0], true picks
                // [1].
                const Group& group = c.group[bMtp16k];
                const std::string szWhat = "chip " + std::to_string(c.nChipType) + " mtp " +
                                           std::to_string(bMtp16k) + " verify " +
                                           std::to_string(bVerifyPram);
                EXPECT_EQ(layout.dwFlashSize, group.dwFlashSize) << szWhat;
                EXPECT_EQ(layout.wOptionBlock, group.wOptionBlock) << szWhat;
                EXPECT_EQ(layout.wSysTable, group.wSysTable) << szWhat;
                EXPECT_STREQ(layout.szHeaderName, group.szHeaderName) << szWhat;
                EXPECT_EQ(layout.nImageMode, group.nImageMode) << szWhat;
                // The page follows bVerifyPram while the layout follows bMtp16k; each is checked
                // under both values of the other switch.
                EXPECT_EQ(ChecksumLastPage(state), c.nPage[bVerifyPram]) << szWhat;
            }
        }
    }
}

// Which flash switches a project load takes from record bytes 16 ("MTP 16KB") and 17 ("Verify
// PRam"): KM4025 both, KM2012 and KM2022 only "Verify PRam", every other chip neither.
TEST(ProjectState, FlashSwitchesOfEveryChip) {
    const struct {
        uint32_t nChipType;
        bool bMtpFromRecord;
        bool bVerifyFromRecord;
    } cases[] = {
        {0, false, false}, {1, false, false}, {2, false, false}, {3, false, false},
        {4, false, false}, {5, false, false}, {6, false, false}, {7, false, false},
        {8, true, true},   {9, false, true},  {10, false, true}, {11, false, false},
    };
    for (const auto& c : cases) {
        // bBefore presets both switches, so a chip that must ignore the record is seen to keep
        // both false and true.
        for (const bool bBefore : {false, true}) {
            for (const auto& [nMtp, nVerify] :
                 {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 2}}) {
                ProjectState state;
                state.nChipType = c.nChipType;
                state.bMtp16k = bBefore;
                state.bVerifyPram = bBefore;
                // Only the two switch bytes differ from the default record, so nothing else in it
                // can drive the result.
                UiOptRecord record = kDefaultUiOptRecord;
                record[kOptWdtBtEn] = static_cast<uint8_t>(nMtp);
                record[kOptWdtRstEn] = static_cast<uint8_t>(nVerify);
                ApplyFlashSwitches(state, record);
                const std::string szWhat = "chip " + std::to_string(c.nChipType) + " before " +
                                           std::to_string(bBefore) + " record " +
                                           std::to_string(nMtp) + std::to_string(nVerify);
                // Where the chip takes a byte from the record, the expected switch is that byte as
                // a bool; otherwise it is the preset value, untouched.
                EXPECT_EQ(state.bMtp16k, c.bMtpFromRecord ? nMtp != 0 : bBefore) << szWhat;
                EXPECT_EQ(state.bVerifyPram, c.bVerifyFromRecord ? nVerify != 0 : bBefore)
                    << szWhat;
            }
        }
    }
}

// The chip check of a Load compares this with the selected chip, so every pair of the identity
// table, and what an unknown pair gives, is listed.
TEST(ProjectState, ChipFromIdentity) {
    // Two sentinels outside 0..255 share the int column with real bytes: kReadFails makes the
    // callback report failure, and kNotRead marks rows where the callback must not run at all.
    constexpr int kReadFails = -1;
    constexpr int kNotRead = -2;
    const struct {
        uint8_t nFamily;
        uint8_t nModel;
        uint32_t nSelected;
        int nMtp; // the byte at 0x4004, kReadFails, or kNotRead when it must not be asked for
        uint32_t nChip;
    } cases[] = {
        {0x40, 0x01, 3, kNotRead, 1}, {0x40, 0x02, 2, kNotRead, 2},   {0x40, 0x02, 6, kNotRead, 6},
        {0x40, 0x02, 0, kNotRead, 0}, {0x40, 0x03, 1, kNotRead, 3},   {0x40, 0x04, 1, kNotRead, 4},
        {0x40, 0x05, 1, kNotRead, 7}, {0x40, 0x25, 1, kNotRead, 8},   {0x40, 0x00, 3, kNotRead, 1},
        {0x40, 0x06, 3, kNotRead, 1}, {0x40, 0xFF, 3, kNotRead, 1},   {0x30, 0x01, 1, kNotRead, 5},
        {0x30, 0x02, 5, kNotRead, 0}, {0x20, 0x02, 1, 1, 9},          {0x20, 0x02, 1, 0, 10},
        {0x20, 0x02, 9, 2, 0},        {0x20, 0x02, 9, kReadFails, 0}, {0x20, 0x01, 9, kNotRead, 0},
        {0x00, 0x01, 1, kNotRead, 0}, {0x41, 0x01, 1, kNotRead, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFamily) + " " + std::to_string(c.nModel));
        // Counts callback calls; rows that supply a byte require exactly one read, all others
        // none.
        int nReads = 0;
        // In these rows, family 0x40 maps by model, and model 0x02 returns the selected chip (2, 6
        // or 0) while unlisted models give 1. Family 0x30 model 0x01 gives 5. Family 0x20 model
        // 0x02 reads the extra byte: 1 gives 9, 0 gives 10, and 2 or a failed read gives 0. Every
        // other pair listed gives 0.
        const uint32_t nChip =
            ChipFromIdentity(c.nFamily, c.nModel, c.nSelected, [&](uint8_t& nMtp) {
                ++nReads;
                // The byte is written even when the read reports failure, so the 0 for that row
                // comes from the false return, not from the value.
                nMtp = static_cast<uint8_t>(c.nMtp);
                return c.nMtp != kReadFails;
            });
        EXPECT_EQ(nChip, c.nChip);
        EXPECT_EQ(nReads, c.nMtp == kNotRead ? 0 : 1);
    }
}

} // namespace
