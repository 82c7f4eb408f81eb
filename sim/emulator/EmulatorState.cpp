/*
 * Tests whether an address lies in the chip's xdata, and builds a chip's emulator state, setting
 * identity bytes and power-up registers after a reset.
 */
#include "EmulatorState.hpp"

namespace zorn::sim {

bool InXdataWindow(uint32_t dwAddress) {
    return dwAddress < 0x1000 || (dwAddress >= 0x4000 && dwAddress < 0x4100);
}

EmulatorState::EmulatorState(const SimChip& chip, const TargetCpuFactory& makeCpu)
    : pChip(&chip), flash(chip.dwFlashSize), pCpu(makeCpu(flash)) {
    idRegisters[0] = chip.nFamilyByte;
    idRegisters[1] = chip.nModelByte;
    pCpu->Reset();
    pCpu->WriteXdata(kRegMtp, chip.nReg4004);
    pCpu->WriteXdata(kRegDeviceCode, chip.nReg400D);
}

} // namespace zorn::sim
