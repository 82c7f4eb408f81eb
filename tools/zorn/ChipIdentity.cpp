/*
 * Reads the chip in the emulator's socket and turns what it finds into text and option settings.
 * ReadChip checks the device type first and stops when the emulator is in its boot loader.
 * Otherwise it reads two identity bytes, maps them to a catalogue chip type through
 * ChipFromIdentity, and reads the option registers one by one. The ChipReading it returns is then
 * shown by Text and Mismatch, or turned into settings by Settings, which needs every register
 * answered and a known chip.
 */
#include "ChipIdentity.hpp"

#include "ChipCatalogue.hpp"
#include "DialogTable.hpp"
#include "OptionWords.hpp"
#include "ProjectState.hpp"

#include <cstdio>

namespace zorn::cli {

namespace {

constexpr uint16_t kRegMtp = 0x4004;
constexpr uint16_t kFirstOptionRegister = 0x401C;

} // namespace

ChipReading ReadChip(protocol::VLCommInterface& comm, uint32_t nExpected) {
    ChipReading chip;
    // The device type is queried before GetDeviceType reads it back; with the no-firmware type,
    // the reading comes back with bFirmware and bRead both false.
    comm.QueryDeviceType();
    chip.bFirmware = comm.GetDeviceType() != protocol::kDeviceTypeNoFirmware;
    if (!chip.bFirmware) {
        return chip;
    }
    // The && means the model byte is only read once the family byte answered; either failure
    // leaves bRead false and the rest of the reading at its defaults.
    chip.bRead = comm.ReadIdByte(0, chip.nFamily) == protocol::kResultOk &&
                 comm.ReadIdByte(1, chip.nModel) == protocol::kResultOk;
    if (!chip.bRead) {
        return chip;
    }
    // The lambda reads the byte at kRegMtp only when ChipFromIdentity calls it, and reports false
    // when that read fails.
    const uint32_t nType =
        ChipFromIdentity(chip.nFamily, chip.nModel, nExpected, [&comm](uint8_t& nMtp) {
            return comm.ReadByteAt(kRegMtp, nMtp) == protocol::kResultOk;
        });
    // There is no break, so when several rows share nType the last one wins; with no match, szName
    // stays null and nChipType stays 0.
    for (const ChipInfo& info : GetChipCatalogue()) {
        if (info.nChipType == nType) {
            chip.szName = info.szDeviceName;
            chip.nChipType = nType;
        }
    }
    // Each register is read on its own at 0x401C + n, so n = 3 reads 0x401F; a failed read leaves
    // -1 in that slot without stopping the others.
    for (size_t n = 0; n < chip.options.size(); ++n) {
        uint8_t nValue = 0;
        if (comm.ReadByteAt(uint16_t(kFirstOptionRegister + n), nValue) == protocol::kResultOk) {
            chip.options[n] = nValue;
        }
    }
    return chip;
}

std::string ChipReading::Text() const {
    if (!bRead) {
        return "not answering";
    }
    char szPair[32];
    // %02X pads to two digits, so family 0x5 and model 0x1A give "identity 0x05 0x1A", well within
    // the 32-byte buffer.
    std::snprintf(szPair, sizeof szPair, "identity 0x%02X 0x%02X", nFamily, nModel);
    return szName ? std::string("found ") + szName + " (" + szPair + ")"
                  : std::string("unknown chip (") + szPair + ")";
}

std::string ChipReading::Mismatch(const std::string& szExpected) const {
    // The names are compared exactly, with no case folding; an unread chip never reports a
    // mismatch.
    if (!bRead || (szName && szExpected == szName)) {
        return "";
    }
    // An unknown chip takes the whole Text(), e.g. "unknown chip (identity 0x05 0x1A), expected
    // KM4025".
    return (szName ? "found " + std::string(szName) : Text()) + ", expected " + szExpected;
}

std::vector<OptionEdits::Setting> ChipReading::Settings() const {
    std::array<uint8_t, 4> values{};
    for (size_t n = 0; n < options.size(); ++n) {
        // One silent register (-1) makes the whole result empty, because the option words cannot
        // be decoded from a partial set.
        if (options[n] < 0) {
            return {};
        }
        values[n] = uint8_t(options[n]);
    }
    // A chip type with no register dialog, including the 0 of an unknown chip when nothing is
    // found for it, also gives an empty result.
    const DialogDesign* pDesign = FindRegisterDialog(nChipType);
    if (!pDesign) {
        return {};
    }
    auto settings = OptionEdits::Settings(*pDesign, DecodeOptionWords(nChipType, values));
    // The protection reaches the chip in the option block at the end of its flash, never through
    // these registers (the download leaves 0x401F alone), so they cannot tell it.
    std::erase_if(settings, [](const OptionEdits::Setting& setting) {
        return setting.first == "protect" || setting.first.ends_with("-sector");
    });
    return settings;
}

} // namespace zorn::cli
