#pragma once
// An 8052-class MCS-51 core: all 255 defined opcodes (0xA5 runs as a one-byte no-op), exact
// flags, register banks, 256 bytes of idata, the SFR area, classic 12-clock machine cycles, and
// the on-chip peripherals firmware is written against: Timers 0 and 1 (modes 0-3, gate),
// Timer 2 (auto-reload, capture without the T2EX pin, baud-rate generator), the serial port in
// mode 1, and the interrupt system with its two priority levels. The outside world is quiet:
// counter inputs and the external interrupt pins never change, ports read back their latches.
//
// The owner supplies code and xdata memory as plain buffers, so a chip model can give flash of
// its own size and xdata only where the chip has it. The core keeps pointers to them; they must
// outlive the mapping. Execution is one switch over the opcode with no allocation, virtual call
// or lock per instruction.

#include "SerialPort.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <span>

namespace zorn::sim {

// Code addresses to stop before, one bit per address, so that checking is one load per
// instruction however many are set.
class BreakpointMap {
public:
    void set(uint16_t address) { m_bits[address >> 6] |= bit(address); }
    void clear(uint16_t address) { m_bits[address >> 6] &= ~bit(address); }
    void clearAll() { m_bits.fill(0); }
    bool test(uint16_t address) const { return (m_bits[address >> 6] & bit(address)) != 0; }

private:
    static uint64_t bit(uint16_t address) { return uint64_t{1} << (address & 63); }
    std::array<uint64_t, 65536 / 64> m_bits{};
};

enum class StopReason {
    limit,      // the instruction or cycle budget ran out
    breakpoint, // the PC reached an address of the breakpoint map (not yet executed)
};

class I8051Core {
public:
    // SFR addresses the instructions (or the reset) give a meaning to.
    enum Sfr : uint8_t {
        kP0 = 0x80,
        kSp = 0x81,
        kDpl = 0x82,
        kDph = 0x83,
        kPcon = 0x87,
        kTcon = 0x88,
        kTmod = 0x89,
        kTl0 = 0x8A,
        kTl1 = 0x8B,
        kTh0 = 0x8C,
        kTh1 = 0x8D,
        kP1 = 0x90,
        kScon = 0x98,
        kSbuf = 0x99,
        kP2 = 0xA0,
        kIe = 0xA8,
        kP3 = 0xB0,
        kIp = 0xB8,
        kT2con = 0xC8,
        kRcap2l = 0xCA,
        kRcap2h = 0xCB,
        kTl2 = 0xCC,
        kTh2 = 0xCD,
        kPsw = 0xD0,
        kAcc = 0xE0,
        kB = 0xF0,
    };
    // PSW bits.
    static constexpr uint8_t kCy = 0x80;
    static constexpr uint8_t kAc = 0x40;
    static constexpr uint8_t kOv = 0x04;
    static constexpr uint8_t kParity = 0x01;

    // Idata starts out zeroed; the SFRs and the PC take their reset values.
    I8051Core();

    // Code memory; addresses beyond it read 0xFF (an erased flash cell).
    void setCode(std::span<const uint8_t> code);
    // Maps xdata [start, start + window.size()) onto `window`. Start and size must be multiples
    // of 256 inside the 64 KB space, otherwise nothing is mapped and the result is false.
    // Unmapped xdata reads 0xFF and ignores writes.
    bool mapXdata(uint16_t start, std::span<uint8_t> window);
    void unmapXdata();

    // Reset as a standard 8051: PC 0, SP 0x07, ports 0xFF, every other SFR 0. RAM keeps its
    // contents, as it does through a reset pin pulse.
    void reset();

    // Executes until `maxInstructions` have run, at least `maxCycles` machine cycles have passed,
    // or the PC reaches an address of `breakpoints`; a breakpoint stops before its instruction
    // executes. With `skipFirstBreakpoint`, the first instruction runs even when it sits on a
    // breakpoint, so a run can leave a breakpoint. An interrupt is taken between instructions,
    // so a stop lands on the vector when one was accepted after the last instruction.
    StopReason run(uint64_t maxInstructions, const BreakpointMap* breakpoints = nullptr,
                   bool skipFirstBreakpoint = false,
                   uint64_t maxCycles = std::numeric_limits<uint64_t>::max());
    // One instruction, breakpoints ignored.
    void step() { run(1); }

    uint16_t pc() const { return m_pc; }
    void setPc(uint16_t pc) { m_pc = pc; }
    // Totals since construction (reset does not clear them; the owner can).
    uint64_t instructions() const { return m_instructions; }
    uint64_t cycles() const { return m_cycles; }
    void clearCounters();

    // Per-opcode execution counts, kept only while enabled (the run loop is compiled twice, so
    // the count costs nothing when off).
    void setOpcodeCounting(bool enabled) { m_countOpcodes = enabled; }
    const std::array<uint64_t, 256>& opcodeCounts() const { return m_opcodeCounts; }

    uint8_t readIdata(uint8_t address) const { return m_mem[address]; }
    void writeIdata(uint8_t address, uint8_t value) { m_mem[address] = value; }
    // SFR addresses 0x80-0xFF (lower addresses are taken modulo 0x80). PSW reads with P
    // computed from ACC; writing P has no effect.
    uint8_t readSfr(uint8_t address) const { return readDirect(address | 0x80); }
    void writeSfr(uint8_t address, uint8_t value) { writeDirect(address | 0x80, value); }
    uint8_t readXdata(uint16_t address) const;
    void writeXdata(uint16_t address, uint8_t value);
    // A run of xdata copied page by page: the same bytes a loop over readXdata or writeXdata
    // would move (the address wraps at 64 KB), for callers that move whole windows.
    void readXdataBlock(uint16_t start, std::span<uint8_t> out) const;
    void writeXdataBlock(uint16_t start, std::span<const uint8_t> data);
    uint8_t readCode(uint16_t address) const {
        return address < m_code.size() ? m_code[address] : 0xFF;
    }
    // The serial line: bytes the program has sent, bytes for it to receive.
    SerialPort& serialPort() { return m_serial; }

    // State no SFR shows (the priority levels in service, the transmitter's progress), so a
    // stopped target can be saved and resumed exactly.
    static constexpr std::size_t kHiddenStateSize = 1 + SerialPort::kStateSize;
    std::array<uint8_t, kHiddenStateSize> saveHiddenState() const;
    void restoreHiddenState(const std::array<uint8_t, kHiddenStateSize>& state);

    // R0-R7 of the bank PSW selects.
    uint8_t reg(int n) const { return m_mem[bankBase() | (n & 7)]; }

private:
    // Idata at 0x000-0x0FF, SFRs at 0x100-0x17F: direct address d lives at d + (d & 0x80).
    static constexpr int kSfrBase = 0x80;
    static constexpr int sfrIndex(uint8_t address) { return address + kSfrBase; }

    // The loop is compiled four times: with and without opcode counts, and with the
    // peripherals live (timers counting, interrupts possible) or quiet. The quiet loop leaves
    // with `switchToLive` as soon as a write makes them live.
    enum class LoopEnd { stopped, switchToLive };
    template <bool kCountOpcodes, bool kLive>
    LoopEnd runLoop(uint64_t maxInstructions, const BreakpointMap& breakpoints,
                    bool skipFirstBreakpoint, uint64_t maxCycles, StopReason& reason);
    template <bool kCountOpcodes>
    StopReason runLoops(uint64_t maxInstructions, const BreakpointMap& breakpoints,
                        bool skipFirstBreakpoint, uint64_t maxCycles);
    bool peripheralsLive() const { return m_ticking || (m_mem[sfrIndex(kIe)] & 0x80); }

    int bankBase() const { return m_mem[sfrIndex(kPsw)] & 0x18; }
    uint8_t& regRef(int n) { return m_mem[bankBase() | n]; }
    uint8_t& acc() { return m_mem[sfrIndex(kAcc)]; }
    uint8_t& pswRef() { return m_mem[sfrIndex(kPsw)]; }
    bool carry() const { return (m_mem[sfrIndex(kPsw)] & kCy) != 0; }
    void setCarry(bool on) { pswRef() = on ? (pswRef() | kCy) : (pswRef() & ~kCy); }
    uint16_t dptr() const { return m_mem[sfrIndex(kDpl)] | (m_mem[sfrIndex(kDph)] << 8); }

    uint8_t readDirect(uint8_t address) const;
    void writeDirect(uint8_t address, uint8_t value) {
        if ((address & 0x80) && isWatchedSfr(address)) {
            writeWatchedSfr(address, value);
            return;
        }
        m_mem[address + (address & 0x80)] = value;
    }
    // SFRs whose writes start or stop the peripherals or may request an interrupt.
    static constexpr bool isWatchedSfr(uint8_t address) {
        return address == kTcon || address == kT2con || address == kScon || address == kSbuf ||
               address == kIe || address == kIp;
    }
    // SFRs the peripherals change or depend on: the timers must have counted up to the moment
    // an instruction reads or writes one of them.
    static constexpr bool isTimedSfr(uint8_t address) {
        switch (address) {
        case kPcon:
        case kTcon:
        case kTmod:
        case kTl0:
        case kTl1:
        case kTh0:
        case kTh1:
        case kScon:
        case kSbuf:
        case kIe:
        case kP3:
        case kIp:
        case kT2con:
        case kRcap2l:
        case kRcap2h:
        case kTl2:
        case kTh2:
            return true;
        default:
            return false;
        }
    }
    void writeWatchedSfr(uint8_t address, uint8_t value);
    // Works out m_ticking and asks for an interrupt check after the next instruction.
    void peripheralsChanged();
    void push(uint8_t value);
    uint8_t pop();

    // Peripherals (I8051Peripherals.cpp). The run loop counts them lazily: it lets machine
    // cycles pass uncounted until the program touches a timed SFR, the run ends, or the
    // peripherals could raise an enabled interrupt.
    static constexpr uint64_t kNoEvent = std::numeric_limits<uint64_t>::max() / 2;
    // Machine cycles from now until an overflow or a completed serial frame could request an
    // enabled interrupt (kNoEvent when nothing can). Never later than the real event.
    uint64_t cyclesToNextEvent() const;
    void tickPeripherals(uint64_t cycles);
    void tickTimer0And1(uint64_t cycles);
    void tickTimer2(uint64_t cycles);
    // With EA set: vectors to the most urgent enabled interrupt that may preempt what is being
    // serviced, pushing `pc`; returns the PC to continue at and the machine cycles it took.
    // (By value: a reference would keep the run loop's PC out of a register.)
    struct Continuation {
        uint16_t pc;
        unsigned cycles;
    };
    Continuation acceptInterrupt(uint16_t pc);
    void returnFromInterrupt();

    void add(uint8_t value, bool carryIn);
    void subb(uint8_t value);
    void decimalAdjust();
    void multiply();
    void divide();

    std::array<uint8_t, 0x180> m_mem{};
    std::span<const uint8_t> m_code;
    std::array<uint8_t*, 256> m_xdataPages{};
    uint16_t m_pc = 0;
    uint64_t m_instructions = 0;
    uint64_t m_cycles = 0;
    bool m_countOpcodes = false;
    SerialPort m_serial;
    // Priority levels being serviced: bit 0 low, bit 1 high (cleared by RETI, highest first).
    uint8_t m_inService = 0;
    // Something counts or shifts, so the timers tick with every instruction.
    bool m_ticking = false;
    // A flag, an enable or a priority level changed: look for an interrupt after the
    // instruction. Without these two the run loop pays for no peripheral.
    bool m_interruptCheck = false;
    std::array<uint64_t, 256> m_opcodeCounts{};
};

} // namespace zorn::sim
