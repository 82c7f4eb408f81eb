#pragma once
// Everything the emulator and its target hold: the chip, its flash and identity registers, the
// 8051 core with its memories, run control, the image store of the boot loader and the firmware
// state. The command decoder works on this; lifecycle and bus presence are the emulator's.

#include "ChipCatalog.hpp"
#include "ImageStore.hpp"
#include "NorFlash.hpp"
#include "RunControl.hpp"
#include "TargetCpu.hpp"

#include <array>
#include <map>
#include <memory>

namespace zorn::sim {

// Memory space codes of the memory commands.
constexpr uint8_t kSpaceData = 1;
constexpr uint8_t kSpaceIdata = 2;
constexpr uint8_t kSpaceSfr = 4;
constexpr uint8_t kSpaceCode = 5;
constexpr uint8_t kSpaceXdata = 0x13;

// System registers in the xdata window 0x4000-0x40FF.
constexpr uint16_t kRegMtp = 0x4004;
constexpr uint16_t kRegDeviceCode = 0x400D;
constexpr uint16_t kRegOptionFirst = 0x401C;
constexpr uint16_t kRegOptionLast = 0x401F;

// Entries the register list written by boot scripts holds at most; the state file's loader
// accepts no more either.
constexpr size_t kMaxEmulatorRegisters = 0x10000;

// The parts of xdata that exist on the chip; the rest reads 0 and ignores writes.
bool InXdataWindow(uint32_t dwAddress);

struct EmulatorState {
    // Builds a powered-up chip of the given catalogue entry: erased flash, identity registers,
    // system registers, core after reset.
    EmulatorState(const SimChip& chip, const TargetCpuFactory& makeCpu);
    // The core keeps a reference to the flash.
    EmulatorState(const EmulatorState&) = delete;
    EmulatorState& operator=(const EmulatorState&) = delete;

    const SimChip* pChip;
    NorFlash flash;
    std::unique_ptr<TargetCpu> pCpu;
    RunControl run;
    std::array<uint8_t, 256> idRegisters{}; // 0 family, 1 model; the rest writable
    ImageStore images;
    std::map<uint32_t, uint32_t> emulatorRegisters; // written by boot-script register lists
    bool bFirmware = true;
    uint8_t nEntryMode = 0;
    // Bytes the target's serial port sent: a write to SBUF starts a transmission.
    uint32_t nSerialBytesSent = 0;

    // Set by the decoder for the emulator to act on after the command.
    bool bChanged = false;     // something worth persisting changed
    bool bLeaveBus = false;    // the boot loader hands over: the device re-enumerates
    bool bNeverHalted = false; // fault: run-state polls never report halted
};

} // namespace zorn::sim
