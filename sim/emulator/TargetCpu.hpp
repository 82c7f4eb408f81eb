#pragma once
// What the emulator needs from the 8051 core that runs the target's program: registers and
// on-chip memories to read and write, reset, and running with breakpoints. The core fetches its
// code from the emulator's flash.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zorn::sim {

class NorFlash;

class TargetCpu {
public:
    virtual ~TargetCpu() = default;

    // Standard 8051 reset: PC 0, SFRs to their reset values; RAM keeps its contents.
    virtual void Reset() = 0;
    virtual uint16_t GetPc() const = 0;
    virtual void SetPc(uint16_t wPc) = 0;
    // Runs up to `nMax` instructions or until `nMaxCycles` machine cycles have passed, stopping
    // before an instruction at one of `breakpoints` (except the first one when `bSkipFirst`).
    // True when a breakpoint stopped it.
    virtual bool Run(uint32_t nMax, uint64_t nMaxCycles, std::span<const uint16_t> breakpoints,
                     bool bSkipFirst) = 0;
    // Machine cycles executed since the core was built.
    virtual uint64_t Cycles() const = 0;

    // The target's serial port: bytes it has transmitted since the last call, and bytes for it
    // to receive. A core without one sends nothing and ignores input.
    virtual std::vector<uint8_t> TakeSerialOutput() { return {}; }
    // Bytes for the target's receiver; answers how many it took (a target without a serial
    // port takes and drops them all).
    virtual size_t ReceiveSerial(std::span<const uint8_t> bytes) { return bytes.size(); }

    // Core state beyond registers and memories (interrupt levels in service, a byte being
    // shifted out), saved with a stopped target. Empty for a core without any.
    virtual std::vector<uint8_t> SaveHiddenState() const { return {}; }
    virtual void RestoreHiddenState(std::span<const uint8_t>) {}

    virtual uint8_t ReadIdata(uint8_t nAddress) const = 0;
    virtual void WriteIdata(uint8_t nAddress, uint8_t nValue) = 0;
    // SFR addresses 0x80..0xFF.
    virtual uint8_t ReadSfr(uint8_t nAddress) const = 0;
    virtual void WriteSfr(uint8_t nAddress, uint8_t nValue) = 0;
    virtual uint8_t ReadXdata(uint16_t nAddress) const = 0;
    virtual void WriteXdata(uint16_t nAddress, uint8_t nValue) = 0;
    // A run of xdata from `wStart` (wrapping at 64 KB), as the byte calls above would move it;
    // a core overrides these to copy whole pages.
    virtual void ReadXdataBlock(uint16_t wStart, std::span<uint8_t> out) const {
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = ReadXdata(static_cast<uint16_t>(wStart + i));
        }
    }
    virtual void WriteXdataBlock(uint16_t wStart, std::span<const uint8_t> data) {
        for (size_t i = 0; i < data.size(); ++i) {
            WriteXdata(static_cast<uint16_t>(wStart + i), data[i]);
        }
    }
};

// Builds a core that executes from `flash`; the flash outlives the core.
using TargetCpuFactory = std::function<std::unique_ptr<TargetCpu>(const NorFlash& flash)>;

} // namespace zorn::sim
