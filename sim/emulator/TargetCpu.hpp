#pragma once
// What the emulator needs from the 8051 core that runs the target's program: registers and
// on-chip memories to read and write, reset, and running with breakpoints. The core fetches its
// code from the emulator's flash.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace zorn::sim {

class NorFlash;

class TargetCpu {
public:
    virtual ~TargetCpu() = default;

    // Standard 8051 reset: PC 0, SFRs to their reset values; RAM keeps its contents.
    virtual void Reset() = 0;
    virtual uint16_t GetPc() const = 0;
    virtual void SetPc(uint16_t wPc) = 0;
    // Runs up to `nMax` instructions, stopping before an instruction at one of `breakpoints`
    // (except the first one when `bSkipFirst`). True when a breakpoint stopped it.
    virtual bool Run(uint32_t nMax, std::span<const uint16_t> breakpoints, bool bSkipFirst) = 0;

    virtual uint8_t ReadIdata(uint8_t nAddress) const = 0;
    virtual void WriteIdata(uint8_t nAddress, uint8_t nValue) = 0;
    // SFR addresses 0x80..0xFF.
    virtual uint8_t ReadSfr(uint8_t nAddress) const = 0;
    virtual void WriteSfr(uint8_t nAddress, uint8_t nValue) = 0;
    virtual uint8_t ReadXdata(uint16_t nAddress) const = 0;
    virtual void WriteXdata(uint16_t nAddress, uint8_t nValue) = 0;
};

// Builds a core that executes from `flash`; the flash outlives the core.
using TargetCpuFactory = std::function<std::unique_ptr<TargetCpu>(const NorFlash& flash)>;

} // namespace zorn::sim
