#pragma once
// What a project load decides about the target: the selected chip, its option words, the two
// KM4025/KM20x2 flash switches and the CRC of the flash image. Chip selection and the size-group
// rule are pure functions over this state.

#include "ChipCatalogue.hpp"
#include "OptionWords.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct ProjectState {
    uint32_t nChipType = 0; // 0 none, 1..10 the catalogue rows
    CcfgBlock ccfg;
    // Why the project's option file was refused; while it is set the project has no option words
    // (ccfg is all zero) and nothing may be flashed.
    std::string szOptionsRefused;
    bool bMtp16k = false;     // "MTP 16KB": KM4025 takes the 16 KB layout; 1 goes to 0x4004
    bool bVerifyPram = false; // "Verify PRam": a flash CRC mismatch is accepted
    uint16_t wFlashCrc = 0;

    // The option words in force from now on.
    void SetOptionWords(const CcfgBlock& block) {
        ccfg = block;
        szOptionsRefused.clear();
    }
    // The option file could not be taken: no option words are left in force.
    void RefuseOptionWords(std::string szWhy) {
        ccfg = CcfgBlock{};
        szOptionsRefused = std::move(szWhy);
    }
};

constexpr uint32_t kChipKm4025 = 8;
constexpr uint32_t kChipKm2012 = 9;
constexpr uint32_t kChipKm2022 = 10;

// Selects the chip from µVision's two device names: the first unless it is empty, else the
// second, without its first two characters, compared ignoring case. No match selects chip 0.
// Returns 1 when a name was looked at; with both names empty nothing changes and it returns 0.
int SelectChipFromDeviceNames(ProjectState& state, std::string_view szDevice1,
                              std::string_view szDevice2);

// What the option record says about the flash switches of the selected chip: KM4025 takes both
// from bytes 16 and 17, KM2012 and KM2022 only "Verify PRam" (their "MTP 16KB" is the chip's).
void ApplyFlashSwitches(ProjectState& state, const UiOptRecord& record);

// The layout of the selected chip's size group: KM4025 with "MTP 16KB" and every unknown chip
// use the 16 KB layout.
const ChipLayout& SelectedLayout(const ProjectState& state);

// The last page index of the flash checksum query for the selected chip: the emulator sums
// pages 0 to it.
uint8_t ChecksumLastPage(const ProjectState& state);

// The chip type a chip's identity bytes (family, model) stand for. The pair 0x40 0x02 is shared
// by KM4012 and KM4002 and so stands for whichever chip is selected; the family 0x20 pair is told
// apart by the byte at 0x4004, which `readMtp` reads (false when the read fails). 0 for an
// unknown pair.
uint32_t ChipFromIdentity(uint8_t nFamily, uint8_t nModel, uint32_t nSelected,
                          const std::function<bool(uint8_t&)>& readMtp);
