/*
 * Adapts the 8051 core to the emulator's TargetCpu interface. The core executes straight from the
 * flash's bytes, with two owned xdata arrays mapped at 0x0000 (4 KB) and 0x4000 (256 bytes). Most
 * methods forward to the core. Run also keeps the core's breakpoint bitmap in step with the
 * emulator's slot list, and the hidden-state pair turns the core's fixed-size array into a byte
 * vector and back. CoreCpuFactory returns a closure that builds one CPU for a given flash.
 */
#include "CoreCpu.hpp"

#include "I8051Core.hpp"
#include "NorFlash.hpp"

#include <algorithm>
#include <array>

namespace zorn::sim {

namespace {

class CoreCpu final : public TargetCpu {
public:
    explicit CoreCpu(const NorFlash& flash) {
        m_core.setCode(flash.Bytes());
        m_core.mapXdata(0x0000, m_xdataLow);
        m_core.mapXdata(0x4000, m_xdataSystem);
    }

    void Reset() override { m_core.reset(); }
    uint16_t GetPc() const override { return m_core.pc(); }
    void SetPc(uint16_t wPc) override { m_core.setPc(wPc); }

    bool Run(uint32_t nMax, uint64_t nMaxCycles, std::span<const uint16_t> breakpoints,
             bool bSkipFirst) override {
        // The core checks a bitmap; rebuild it only when the slots change.
        if (!std::equal(breakpoints.begin(), breakpoints.end(), m_mapped.begin(),
                        m_mapped.begin() + m_nMapped) ||
            breakpoints.size() != m_nMapped) {
            // Only the first eight addresses fit m_mapped; any beyond are neither stored nor set
            // in the bitmap.
            m_breakpoints.clearAll();
            m_nMapped = std::min(breakpoints.size(), m_mapped.size());
            for (size_t i = 0; i < m_nMapped; ++i) {
                m_mapped[i] = breakpoints[i];
                m_breakpoints.set(breakpoints[i]);
            }
        }
        // True only when the core stopped on a breakpoint; a stop for any other reason reports
        // false.
        return m_core.run(nMax, &m_breakpoints, bSkipFirst, nMaxCycles) == StopReason::breakpoint;
    }
    uint64_t Cycles() const override { return m_core.cycles(); }

    std::vector<uint8_t> TakeSerialOutput() override { return m_core.serialPort().takeOutput(); }
    size_t ReceiveSerial(std::span<const uint8_t> bytes) override {
        return m_core.serialPort().receive(bytes);
    }
    std::vector<uint8_t> SaveHiddenState() const override {
        const auto state = m_core.saveHiddenState();
        return {state.begin(), state.end()};
    }
    void RestoreHiddenState(std::span<const uint8_t> bytes) override {
        // A short input leaves the remaining bytes zero and a long one is cut to kHiddenStateSize,
        // so any length restores without reading past the span.
        std::array<uint8_t, I8051Core::kHiddenStateSize> state{};
        std::copy_n(bytes.begin(), std::min(bytes.size(), state.size()), state.begin());
        m_core.restoreHiddenState(state);
    }

    uint8_t ReadIdata(uint8_t a) const override { return m_core.readIdata(a); }
    void WriteIdata(uint8_t a, uint8_t v) override { m_core.writeIdata(a, v); }
    uint8_t ReadSfr(uint8_t a) const override { return m_core.readSfr(a); }
    void WriteSfr(uint8_t a, uint8_t v) override { m_core.writeSfr(a, v); }
    uint8_t ReadXdata(uint16_t a) const override { return m_core.readXdata(a); }
    void WriteXdata(uint16_t a, uint8_t v) override { m_core.writeXdata(a, v); }
    void ReadXdataBlock(uint16_t wStart, std::span<uint8_t> out) const override {
        m_core.readXdataBlock(wStart, out);
    }
    void WriteXdataBlock(uint16_t wStart, std::span<const uint8_t> data) override {
        m_core.writeXdataBlock(wStart, data);
    }

private:
    I8051Core m_core;
    std::array<uint8_t, 0x1000> m_xdataLow{};
    std::array<uint8_t, 0x100> m_xdataSystem{};
    BreakpointMap m_breakpoints;
    // The addresses last loaded into m_breakpoints, compared on each Run to decide whether the
    // bitmap must be rebuilt.
    std::array<uint16_t, 8> m_mapped{};
    size_t m_nMapped = 0;
};

} // namespace

TargetCpuFactory CoreCpuFactory() {
    return [](const NorFlash& flash) { return std::make_unique<CoreCpu>(flash); };
}

} // namespace zorn::sim
