#pragma once
// A stand-in core for the model's tests: plain memories, and an "instruction" that only moves
// the PC on by one, so run control can be checked without real code.

#include "EmulatorTypes.hpp"
#include "TargetCpu.hpp"
#include "VirtualEmulator.hpp"

#include <array>
#include <string>
#include <vector>

namespace zorn::sim::test {

class FakeCpu final : public TargetCpu {
public:
    void Reset() override;
    uint16_t GetPc() const override { return wPc; }
    void SetPc(uint16_t w) override { wPc = w; }
    // Every instruction takes one machine cycle.
    bool Run(uint32_t nMax, uint64_t nMaxCycles, std::span<const uint16_t> breakpoints,
             bool bSkipFirst) override;
    uint64_t Cycles() const override { return nCycles; }
    uint8_t ReadIdata(uint8_t a) const override { return idata[a]; }
    void WriteIdata(uint8_t a, uint8_t v) override { idata[a] = v; }
    uint8_t ReadSfr(uint8_t a) const override { return sfr[a & 0x7F]; }
    void WriteSfr(uint8_t a, uint8_t v) override { sfr[a & 0x7F] = v; }
    uint8_t ReadXdata(uint16_t a) const override { return xdata[a]; }
    void WriteXdata(uint16_t a, uint8_t v) override { xdata[a] = v; }

    uint16_t wPc = 0;
    uint64_t nCycles = 0;
    std::array<uint8_t, 256> idata{};
    std::array<uint8_t, 128> sfr{};
    std::vector<uint8_t> xdata = std::vector<uint8_t>(0x10000);
};

TargetCpuFactory FakeCpuFactory();

// "FD 28 00 ..." → a 16-byte block, "HX" in bytes 14-15 unless the text gives them.
std::vector<uint8_t> BlockFromText(const std::string& text, bool bSignature = true);

struct Exchange {
    EmuReply reply;
    std::vector<uint8_t> data; // the data phase after the request
};

// Sends one request over the emulator's current connection.
Exchange Send(VirtualEmulator& emulator, const std::string& blockText, bool bOut,
              std::vector<uint8_t> data, uint32_t dwTimeout = 10);
// A data-in request of `nLength` bytes.
Exchange SendIn(VirtualEmulator& emulator, const std::string& blockText, uint32_t nLength);

} // namespace zorn::sim::test
