/*
 * Implements the source engine's target port over a simulated 8051 core in the test's own process.
 * The constructor takes ownership of the code bytes and a zeroed 64 KiB xdata buffer, hands both
 * to the core and resets it. Reads and writes go to the core's accessor for the requested memory
 * space. The public counters nRuns, nSteps and nReads let a test check how much traffic the engine
 * caused. RunTo runs the core in slices until a breakpoint hits or Halt sets the atomic flag,
 * which RunTo clears before it returns.
 */
#pragma once
// The source engine's target on a bare 8051 core, in the test's own process: the engine's logic
// checked without an emulator in between.

#include "HexLoader.hpp"
#include "I8051Core.hpp"
#include "TargetPort.hpp"

#include <atomic>
#include <vector>

namespace zorn::test {

class CorePort final : public sourcedebug::TargetPort {
public:
    // m_code and m_xdata are declared before m_core, so both exist before the core is given them
    // and are destroyed after it; m_code must not be resized while the core reads from it.
    explicit CorePort(std::vector<uint8_t> code) : m_code(std::move(code)), m_xdata(0x10000, 0) {
        m_core.setCode(m_code); // the core reads the code where it is
        m_core.mapXdata(0, m_xdata);
        m_core.reset();
    }
    sim::I8051Core& Core() { return m_core; }
    uint32_t nRuns = 0, nSteps = 0, nReads = 0;

    bool Read(sourcedebug::MemorySpace space, uint16_t wAddress, uint8_t* pBuffer,
              uint32_t nCount) override {
        ++nReads;
        for (uint32_t n = 0; n < nCount; ++n) {
            // The cast wraps addresses at 16 bits, so a read of 2 bytes at 0xFFFF takes 0xFFFF and
            // then 0x0000.
            const uint16_t wAt = uint16_t(wAddress + n);
            switch (space) {
            case sourcedebug::MemorySpace::Code:
                pBuffer[n] = m_core.readCode(wAt);
                break;
            case sourcedebug::MemorySpace::Xdata:
            case sourcedebug::MemorySpace::Pdata:
                pBuffer[n] = m_core.readXdata(wAt);
                break;
            case sourcedebug::MemorySpace::Sfr:
                // SFR and idata addresses are only 8 bits wide, so just the low byte of the
                // address is used.
                pBuffer[n] = m_core.readSfr(uint8_t(wAt));
                break;
            // Every space not named above, idata included, is read from idata.
            default:
                pBuffer[n] = m_core.readIdata(uint8_t(wAt));
                break;
            }
        }
        return true;
    }
    bool Write(sourcedebug::MemorySpace space, uint16_t wAddress, const uint8_t* pBuffer,
               uint32_t nCount) override {
        for (uint32_t n = 0; n < nCount; ++n) {
            const uint16_t wAt = uint16_t(wAddress + n);
            switch (space) {
            case sourcedebug::MemorySpace::Code:
                // The space is the same for every byte, so this returns at n == 0 and nothing is
                // written.
                return false;
            case sourcedebug::MemorySpace::Xdata:
            case sourcedebug::MemorySpace::Pdata:
                m_core.writeXdata(wAt, pBuffer[n]);
                break;
            case sourcedebug::MemorySpace::Sfr:
                m_core.writeSfr(uint8_t(wAt), pBuffer[n]);
                break;
            default:
                m_core.writeIdata(uint8_t(wAt), pBuffer[n]);
                break;
            }
        }
        return true;
    }
    bool ReadRegisters(sourcedebug::CoreRegisters& regs) override {
        regs.wPc = m_core.pc();
        // These are the standard 8051 SFR addresses: SP 0x81, ACC 0xE0, B 0xF0, PSW 0xD0, DPH 0x83
        // and DPL 0x82.
        regs.nSp = m_core.readSfr(0x81);
        regs.nA = m_core.readSfr(0xE0);
        regs.nB = m_core.readSfr(0xF0);
        regs.nPsw = m_core.readSfr(0xD0);
        regs.wDptr = uint16_t(m_core.readSfr(0x83) << 8 | m_core.readSfr(0x82));
        for (int n = 0; n < 8; ++n) {
            // PSW bits 3 and 4 select the register bank, and the masked value is already bank
            // times 8; for example PSW 0x08 puts R0 at idata 0x08.
            regs.r[n] = m_core.readIdata(uint8_t((regs.nPsw & 0x18) + n));
        }
        return true;
    }
    bool WriteRegisters(const sourcedebug::CoreRegisters& regs) override {
        // Only the PC is written back; every other field of regs is ignored.
        m_core.setPc(regs.wPc);
        return true;
    }
    bool StepInstruction() override {
        ++nSteps;
        m_core.step();
        return true;
    }
    sourcedebug::RunEnd RunTo(const std::vector<uint16_t>& stops) override {
        ++nRuns;
        // More than five stops fail at once, before the core runs.
        if (stops.size() > 5) {
            return sourcedebug::RunEnd::Failed; // more than the emulator holds
        }
        sim::BreakpointMap map;
        for (uint16_t wStop : stops) {
            map.set(wStop);
        }
        bool bFirst = true;
        while (!m_bHalt) {
            // The core runs in slices of 100000 instructions so m_bHalt is checked between them;
            // the third argument is true only for the first slice.
            if (m_core.run(100000, &map, bFirst) == sim::StopReason::breakpoint) {
                return sourcedebug::RunEnd::Address;
            }
            bFirst = false;
        }
        // Clearing the flag keeps the next RunTo from ending before it starts.
        m_bHalt = false;
        return sourcedebug::RunEnd::Halted;
    }
    void Halt() override { m_bHalt = true; }
    bool Reset() override {
        m_core.reset();
        return true;
    }

private:
    std::vector<uint8_t> m_code;
    std::vector<uint8_t> m_xdata;
    sim::I8051Core m_core;
    std::atomic<bool> m_bHalt{false};
};

} // namespace zorn::test
