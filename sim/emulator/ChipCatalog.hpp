#pragma once
// The chips the virtual emulator can carry: what each answers when asked who it is, and how
// much flash it has.

#include <cstdint>
#include <string>

namespace zorn::sim {

struct SimChip {
    uint8_t nType;        // 1..10
    const char* szName;   // the device name, e.g. "KM4013"
    uint8_t nFamilyByte;  // identity register 0
    uint8_t nModelByte;   // identity register 1
    uint32_t dwFlashSize; // bytes
    uint8_t nReg4004;     // system register 0x4004 after power-up
    uint8_t nReg400D;     // system register 0x400D: a valid device code
};

constexpr uint8_t kDefaultChipType = 3; // KM4013

// The chip of the given type, or nullptr outside 1..10.
const SimChip* FindChip(int nType);
// The chip whose name matches, ignoring case; nullptr if none.
const SimChip* FindChipByName(const std::string& szName);

} // namespace zorn::sim
