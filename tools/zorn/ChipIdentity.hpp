#pragma once
// The chip in the emulator's socket, identified from its own identity bytes, with its option
// registers as it holds them.

#include "OptionEdits.hpp"

#include "VLCommInterface.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zorn::cli {

struct ChipReading {
    bool bFirmware = false; // the emulator runs its firmware (its boot loader reads no chip)
    bool bRead = false;     // the identity bytes answered
    uint8_t nFamily = 0;
    uint8_t nModel = 0;
    const char* szName = nullptr; // null: a pair no catalogue chip has
    uint32_t nChipType = 0;
    std::array<int, 4> options{-1, -1, -1, -1}; // 0x401C..0x401F; -1: did not answer

    // "found KM4013 (identity 0x.. 0x..)", "unknown chip (...)" or "not answering".
    std::string Text() const;
    // "found KM4013, expected KM4025" when the chip read is not szExpected; "" when it is, or when
    // nothing was read.
    std::string Mismatch(const std::string& szExpected) const;
    // The option registers in the names `zorn options --set` takes, the protection aside (it is
    // in the option block, not in these registers); empty when a register did not answer or the
    // chip is unknown.
    std::vector<OptionEdits::Setting> Settings() const;
};

// Asks the emulator whether it has its firmware and, when it has, reads the identity bytes and
// option registers through it. The pair
// KM4012 and KM4002 share stands for nExpected when that is one of them (0: none expected).
ChipReading ReadChip(protocol::VLCommInterface& comm, uint32_t nExpected);

} // namespace zorn::cli
