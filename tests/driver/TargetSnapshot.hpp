#pragma once
// The target's memories, registers and run state, read from the virtual emulator's model past
// any driver, and the check that a failed operation left each byte as it was or as the
// operation makes it.

#include "VirtualEmulator.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zorn::driver_test {

struct TargetSnapshot {
    std::array<uint8_t, 256> idata{};
    std::array<uint8_t, 128> sfr{}; // 0x80-0xFF
    std::vector<uint8_t> xdata;     // the low window's first 0x400 bytes, then 0x4000-0x40FF
    std::vector<uint8_t> code;      // the first 0x200 bytes of flash
    uint16_t wPc = 0;
    bool bRunning = false;
    bool bOnBus = true;
};

// Where the snapshot's xdata bytes come from.
constexpr uint32_t kSnapshotXdataLow = 0x400;
constexpr uint32_t kSnapshotXdataSystem = 0x100;
constexpr uint32_t kSnapshotCode = 0x200;

TargetSnapshot ReadTarget(sim::VirtualEmulator& emulator);

// The first byte of the target that is neither as it was before an operation nor as the
// operation leaves it when nothing fails, or "".
std::string CompareBeforeOrAfter(const TargetSnapshot& now, const TargetSnapshot& before,
                                 const TargetSnapshot& after);

} // namespace zorn::driver_test
