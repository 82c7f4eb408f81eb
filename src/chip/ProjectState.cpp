/*
 * Turns µVision's device names and a chip's identity bytes into a chip type, and derives from
 * ProjectState the chip's flash switches, size-group layout and checksum page range.
 * SelectChipFromDeviceNames sets nChipType, and for KM2012/KM2022 also both switches.
 * ApplyFlashSwitches, SelectedLayout and ChecksumLastPage then read nChipType together with
 * bMtp16k and bVerifyPram, so their chip-specific answers depend on a selection having run.
 * ChipFromIdentity reads no state beyond the nSelected it is passed.
 */
#include "ProjectState.hpp"

#include "CLString.hpp"

#include <algorithm>
#include <string>

namespace {

// The order µVision's device names are tried in.
constexpr uint32_t kSelectionOrder[] = {1, 2, 6, 3, 4, 5, 7, 8, 9, 10};

} // namespace

int SelectChipFromDeviceNames(ProjectState& state, std::string_view szDevice1,
                              std::string_view szDevice2) {
    const std::string_view szDevice = szDevice1.empty() ? szDevice2 : szDevice1;
    if (szDevice.empty()) {
        return 0;
    }
    // µVision puts two characters of its own in front of the device name.
    const std::string szName(szDevice.substr(std::min<size_t>(2, szDevice.size())));
    // Cleared first so that a name with no match leaves chip 0, not the chip of an earlier
    // project.
    state.nChipType = 0;
    for (uint32_t nChipType : kSelectionOrder) {
        // Type n is catalogue row n - 1; the first match in kSelectionOrder wins.
        if (CompareTextNoCase(GetChipCatalogue()[nChipType - 1].szDeviceName, szName.c_str()) ==
            0) {
            state.nChipType = nChipType;
            break;
        }
    }
    if (state.nChipType == kChipKm2012 || state.nChipType == kChipKm2022) {
        // These two chips fix "MTP 16KB" themselves (on for KM2012, off for KM2022); "Verify PRam"
        // stays off until ApplyFlashSwitches reads the option record.
        state.bMtp16k = state.nChipType == kChipKm2012;
        state.bVerifyPram = false;
    }
    return 1;
}

void ApplyFlashSwitches(ProjectState& state, const UiOptRecord& record) {
    if (state.nChipType == kChipKm4025) {
        state.bMtp16k = record[kOptWdtBtEn] != 0;
    }
    if (state.nChipType == kChipKm4025 || state.nChipType == kChipKm2012 ||
        state.nChipType == kChipKm2022) {
        state.bVerifyPram = record[kOptWdtRstEn] != 0;
    }
}

const ChipLayout& SelectedLayout(const ProjectState& state) {
    const auto chips = GetChipCatalogue();
    // Chip 0, a type beyond the catalogue and KM4025 with "MTP 16KB" all get kNoChipLayout; the
    // bounds check keeps chips[nChipType - 1] in range.
    if (state.nChipType == 0 || state.nChipType > chips.size() ||
        (state.nChipType == kChipKm4025 && state.bMtp16k)) {
        return kNoChipLayout;
    }
    return chips[state.nChipType - 1].layout;
}

uint8_t ChecksumLastPage(const ProjectState& state) {
    switch (state.nChipType) {
    case 3: // KM4013
    case 7: // KM4015
        return 255;
    case 5: // KM3001
        return 47;
    case kChipKm4025:
    case kChipKm2012:
    case kChipKm2022:
        // With "Verify PRam" the sum stops at page 15 instead of 127.
        return state.bVerifyPram ? 15 : 127;
    default:
        return 127;
    }
}

uint32_t ChipFromIdentity(uint8_t nFamily, uint8_t nModel, uint32_t nSelected,
                          const std::function<bool(uint8_t&)>& readMtp) {
    switch (nFamily) {
    case 0x40:
        switch (nModel) {
        case 0x02:
            return nSelected;
        case 0x03:
            return 3;
        case 0x04:
            return 4;
        case 0x05:
            return 7;
        case 0x25:
            return kChipKm4025;
        default: // 0x01 and every unknown model
            return 1;
        }
    case 0x30:
        return nModel == 0x01 ? 5 : 0;
    case 0x20: {
        uint8_t nMtp = 0;
        // readMtp is called only for model 0x02, after the model test; a failed read gives 0.
        if (nModel != 0x02 || !readMtp(nMtp)) {
            return 0;
        }
        // Byte 1 means KM2012, byte 0 KM2022, and any other byte 0.
        return nMtp == 1 ? kChipKm2012 : nMtp == 0 ? kChipKm2022 : 0;
    }
    default:
        return 0;
    }
}
