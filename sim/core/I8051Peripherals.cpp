// The on-chip peripherals of the core: Timers 0, 1 and 2, the serial port's baud clock, and the
// interrupt system. Timers advance by machine cycles; the counter inputs (T0, T1, T2) never
// toggle, so a timer in counter mode stands still.

#include "I8051Core.hpp"

#include <algorithm>

namespace zorn::sim {

namespace {

// TCON
constexpr uint8_t kIe0 = 0x02;
constexpr uint8_t kIe1 = 0x08;
constexpr uint8_t kTr0 = 0x10;
constexpr uint8_t kTf0 = 0x20;
constexpr uint8_t kTr1 = 0x40;
constexpr uint8_t kTf1 = 0x80;
// TMOD, per timer nibble
constexpr uint8_t kGate = 0x08;
constexpr uint8_t kCounter = 0x04;
// T2CON
constexpr uint8_t kCpRl2 = 0x01;
constexpr uint8_t kCt2 = 0x02;
constexpr uint8_t kTr2 = 0x04;
constexpr uint8_t kTclk = 0x10;
constexpr uint8_t kRclk = 0x20;
constexpr uint8_t kTf2 = 0x80;
// PCON
constexpr uint8_t kSmod = 0x80;
// P3 pins that gate Timers 0 and 1 (INT0, INT1)
constexpr uint8_t kInt0Pin = 0x04;
constexpr uint8_t kInt1Pin = 0x08;
// Timer 2 as a baud-rate generator counts at half the oscillator: six per machine cycle.
constexpr unsigned kTimer2BaudRate = 6;

// An 8-bit counter (the halves of Timer 0 in mode 3); returns the number of overflows.
uint64_t countEightBits(uint8_t& counter, uint64_t count) {
    const uint64_t value = counter + count;
    counter = static_cast<uint8_t>(value);
    return value >> 8;
}

// Counts a timer in mode 0 (13 bits: TL is a 5-bit prescaler), 1 (16 bits) or 2 (TL reloaded
// from TH) by `count` steps; returns the number of overflows.
uint64_t countTimer(uint8_t& tl, uint8_t& th, unsigned mode, uint64_t count) {
    switch (mode) {
    case 0: {
        // TL's top three bits ride along until the prescaler first wraps, which clears them.
        const unsigned low = tl & 0x1F;
        const uint64_t value = ((th << 5) | low) + count;
        tl = low + count < 32 ? static_cast<uint8_t>(tl + count)
                              : static_cast<uint8_t>(value & 0x1F);
        th = static_cast<uint8_t>(value >> 5);
        return value >> 13;
    }
    case 1: {
        const uint64_t value = ((th << 8) | tl) + count;
        tl = static_cast<uint8_t>(value);
        th = static_cast<uint8_t>(value >> 8);
        return value >> 16;
    }
    case 2: {
        const uint64_t value = tl + count;
        if (value < 0x100) {
            tl = static_cast<uint8_t>(value);
            return 0;
        }
        const unsigned period = 0x100 - th;
        tl = static_cast<uint8_t>(th + (value - 0x100) % period);
        return 1 + (value - 0x100) / period;
    }
    default:
        return 0;
    }
}

// Steps until a timer in mode 0-2 overflows next, and between later overflows.
struct OverflowTimes {
    uint64_t first;
    uint64_t period;
};

OverflowTimes timerOverflows(uint8_t tl, uint8_t th, unsigned mode) {
    switch (mode) {
    case 0:
        return {0x2000u - (((th << 5) | (tl & 0x1F))), 0x2000};
    case 1:
        return {0x10000u - ((th << 8) | tl), 0x10000};
    default:
        return {0x100u - tl, 0x100u - th};
    }
}

// The interrupt sources in the order the hardware polls them within one priority level.
struct InterruptSource {
    uint8_t flagSfr;
    uint8_t flags;       // any of these requests the interrupt
    uint8_t enable;      // the IE and IP bit
    uint8_t clearOnCall; // flags the hardware clears when it vectors
    uint16_t vector;
};

constexpr InterruptSource kSources[] = {
    {I8051Core::kTcon, kIe0, 0x01, kIe0, 0x0003},
    {I8051Core::kTcon, kTf0, 0x02, kTf0, 0x000B},
    {I8051Core::kTcon, kIe1, 0x04, kIe1, 0x0013},
    {I8051Core::kTcon, kTf1, 0x08, kTf1, 0x001B},
    {I8051Core::kScon, SerialPort::kRi | SerialPort::kTi, 0x10, 0, 0x0023},
    {I8051Core::kT2con, 0xC0, 0x20, 0, 0x002B}, // TF2, EXF2
};

constexpr uint8_t kLowLevel = 1;
constexpr uint8_t kHighLevel = 2;

} // namespace

void I8051Core::peripheralsChanged() {
    m_ticking =
        ((m_mem[sfrIndex(kTcon)] & (kTr0 | kTr1)) | (m_mem[sfrIndex(kT2con)] & kTr2)) != 0 ||
        m_serial.busy();
    m_interruptCheck = true;
}

// SBUF is two registers: writing sends, reading gives the last byte received.
void I8051Core::writeWatchedSfr(uint8_t address, uint8_t value) {
    if (address == kSbuf) {
        m_serial.write(value, m_mem[sfrIndex(kScon)]);
    } else {
        m_mem[sfrIndex(address)] = value;
    }
    peripheralsChanged();
}

void I8051Core::tickPeripherals(uint64_t cycles) {
    tickTimer0And1(cycles);
    tickTimer2(cycles);
}

namespace {

// A timer counts machine cycles while TRx is set and, with GATE, its INTx pin is high.
bool counting(uint8_t tcon, uint8_t p3, uint8_t control, uint8_t run, uint8_t pin) {
    return (tcon & run) && !(control & kCounter) && (!(control & kGate) || (p3 & pin));
}

} // namespace

void I8051Core::tickTimer0And1(uint64_t cycles) {
    uint8_t& tcon = m_mem[sfrIndex(kTcon)];
    if (!(tcon & (kTr0 | kTr1))) {
        return;
    }
    const uint8_t tmod = m_mem[sfrIndex(kTmod)];
    const uint8_t p3 = m_mem[sfrIndex(kP3)];
    uint8_t& tl0 = m_mem[sfrIndex(kTl0)];
    uint8_t& th0 = m_mem[sfrIndex(kTh0)];
    const unsigned mode0 = tmod & 3;
    if (counting(tcon, p3, tmod & 0x0F, kTr0, kInt0Pin)) {
        const uint64_t overflows =
            mode0 == 3 ? countEightBits(tl0, cycles) : countTimer(tl0, th0, mode0, cycles);
        if (overflows) {
            tcon |= kTf0;
            m_interruptCheck = true;
        }
    }
    if (mode0 == 3) {
        // Timer 0 in mode 3 lends TH0 to TR1 and TF1 as a second 8-bit timer.
        if ((tcon & kTr1) && countEightBits(th0, cycles)) {
            tcon |= kTf1;
            m_interruptCheck = true;
        }
    }
    const unsigned mode1 = (tmod >> 4) & 3;
    if (mode1 == 3 || !counting(tcon, p3, tmod >> 4, kTr1, kInt1Pin)) {
        return;
    }
    const uint64_t overflows =
        countTimer(m_mem[sfrIndex(kTl1)], m_mem[sfrIndex(kTh1)], mode1, cycles);
    if (!overflows) {
        return;
    }
    if (mode0 != 3) {
        tcon |= kTf1;
    }
    m_interruptCheck = true;
    // Timer 1 is the baud clock of whichever serial direction Timer 2 does not drive.
    const uint8_t t2con = m_mem[sfrIndex(kT2con)];
    const bool transmitter = !(t2con & kTclk);
    const bool receiver = !(t2con & kRclk);
    if (transmitter || receiver) {
        const unsigned divisor = (m_mem[sfrIndex(kPcon)] & kSmod) ? 16 : 32;
        m_serial.clock(transmitter, receiver, divisor, m_mem[sfrIndex(kScon)],
                       m_mem[sfrIndex(kSbuf)], overflows);
    }
}

void I8051Core::tickTimer2(uint64_t cycles) {
    uint8_t& t2con = m_mem[sfrIndex(kT2con)];
    if ((t2con & (kTr2 | kCt2)) != kTr2) {
        return;
    }
    const bool baud = (t2con & (kTclk | kRclk)) != 0;
    uint8_t& tl2 = m_mem[sfrIndex(kTl2)];
    uint8_t& th2 = m_mem[sfrIndex(kTh2)];
    const uint64_t value = ((th2 << 8) | tl2) + (baud ? cycles * kTimer2BaudRate : cycles);
    if (value <= 0xFFFF) {
        tl2 = static_cast<uint8_t>(value);
        th2 = static_cast<uint8_t>(value >> 8);
        return;
    }
    // Capture mode without a T2EX pin only counts; the other modes reload on overflow.
    const bool reloads = baud || !(t2con & kCpRl2);
    const unsigned start = reloads ? (m_mem[sfrIndex(kRcap2h)] << 8) | m_mem[sfrIndex(kRcap2l)] : 0;
    const uint64_t period = 0x10000u - start;
    const uint64_t after = value - 0x10000;
    const uint64_t overflows = 1 + after / period;
    const unsigned now = static_cast<unsigned>(start + after % period);
    tl2 = static_cast<uint8_t>(now);
    th2 = static_cast<uint8_t>(now >> 8);
    m_interruptCheck = true;
    if (baud) {
        m_serial.clock(t2con & kTclk, t2con & kRclk, 16, m_mem[sfrIndex(kScon)],
                       m_mem[sfrIndex(kSbuf)], overflows);
    } else {
        t2con |= kTf2;
    }
}

uint64_t I8051Core::cyclesToNextEvent() const {
    const uint8_t ie = m_mem[sfrIndex(kIe)];
    if (!m_ticking || !(ie & 0x80)) {
        return kNoEvent; // the program sees flags only through SFR reads, which catch up
    }
    constexpr uint8_t kEt0 = 0x02, kEt1 = 0x08, kEs = 0x10, kEt2 = 0x20;
    const uint8_t tcon = m_mem[sfrIndex(kTcon)];
    const uint8_t tmod = m_mem[sfrIndex(kTmod)];
    const uint8_t p3 = m_mem[sfrIndex(kP3)];
    const uint8_t t2con = m_mem[sfrIndex(kT2con)];
    const uint8_t scon = m_mem[sfrIndex(kScon)];
    const uint8_t tl0 = m_mem[sfrIndex(kTl0)];
    const uint8_t th0 = m_mem[sfrIndex(kTh0)];
    uint64_t next = kNoEvent;
    // Cycles until the baud clock has overflowed often enough to finish a serial frame.
    auto frameEnd = [&](OverflowTimes overflows, uint64_t stepsPerCycle, bool transmitter,
                        bool receiver, unsigned divisor) {
        const uint64_t frame = m_serial.overflowsToFrameEnd(transmitter, receiver, divisor, scon);
        if ((ie & kEs) && frame) {
            const uint64_t steps = overflows.first + (frame - 1) * overflows.period;
            next = std::min(next, (steps + stepsPerCycle - 1) / stepsPerCycle);
        }
    };

    const unsigned mode0 = tmod & 3;
    if ((ie & kEt0) && counting(tcon, p3, tmod & 0x0F, kTr0, kInt0Pin)) {
        next = std::min(next, mode0 == 3 ? 0x100u - tl0 : timerOverflows(tl0, th0, mode0).first);
    }
    if (mode0 == 3 && (ie & kEt1) && (tcon & kTr1)) {
        next = std::min<uint64_t>(next, 0x100u - th0);
    }
    const unsigned mode1 = (tmod >> 4) & 3;
    if (mode1 != 3 && counting(tcon, p3, tmod >> 4, kTr1, kInt1Pin)) {
        const OverflowTimes overflows =
            timerOverflows(m_mem[sfrIndex(kTl1)], m_mem[sfrIndex(kTh1)], mode1);
        if (mode0 != 3 && (ie & kEt1)) {
            next = std::min(next, overflows.first);
        }
        frameEnd(overflows, 1, !(t2con & kTclk), !(t2con & kRclk),
                 (m_mem[sfrIndex(kPcon)] & kSmod) ? 16 : 32);
    }
    if ((t2con & (kTr2 | kCt2)) == kTr2) {
        const unsigned value = (m_mem[sfrIndex(kTh2)] << 8) | m_mem[sfrIndex(kTl2)];
        const bool baud = (t2con & (kTclk | kRclk)) != 0;
        if (baud) {
            const unsigned reload = (m_mem[sfrIndex(kRcap2h)] << 8) | m_mem[sfrIndex(kRcap2l)];
            frameEnd({0x10000u - value, 0x10000u - reload}, kTimer2BaudRate, t2con & kTclk,
                     t2con & kRclk, 16);
        } else if (ie & kEt2) {
            next = std::min<uint64_t>(next, 0x10000u - value);
        }
    }
    return next;
}

I8051Core::Continuation I8051Core::acceptInterrupt(uint16_t pc) {
    const uint8_t ie = m_mem[sfrIndex(kIe)];
    if ((m_inService & kHighLevel) || !(ie & 0x80)) { // EA
        return {pc, 0};
    }
    const uint8_t ip = m_mem[sfrIndex(kIp)];
    const InterruptSource* chosen = nullptr;
    for (const InterruptSource& source : kSources) {
        if (!(ie & source.enable) || !(m_mem[sfrIndex(source.flagSfr)] & source.flags)) {
            continue;
        }
        const bool high = (ip & source.enable) != 0;
        if (high) {
            chosen = &source;
            break;
        }
        if (!chosen && !m_inService) {
            chosen = &source;
        }
    }
    if (!chosen) {
        return {pc, 0};
    }
    m_mem[sfrIndex(chosen->flagSfr)] &= ~chosen->clearOnCall;
    m_inService |= (ip & chosen->enable) ? kHighLevel : kLowLevel;
    push(static_cast<uint8_t>(pc));
    push(static_cast<uint8_t>(pc >> 8));
    // The call to the vector takes a machine cycle of its own; the run loop lets the timers
    // count it as it counts an instruction's.
    constexpr unsigned kCallCycles = 1;
    return {chosen->vector, kCallCycles};
}

std::array<uint8_t, I8051Core::kHiddenStateSize> I8051Core::saveHiddenState() const {
    std::array<uint8_t, kHiddenStateSize> state{m_inService};
    const auto serial = m_serial.saveState();
    std::copy(serial.begin(), serial.end(), state.begin() + 1);
    return state;
}

void I8051Core::restoreHiddenState(const std::array<uint8_t, kHiddenStateSize>& state) {
    m_inService = state[0] & (kLowLevel | kHighLevel);
    std::array<uint8_t, SerialPort::kStateSize> serial{};
    std::copy(state.begin() + 1, state.end(), serial.begin());
    m_serial.restoreState(serial);
    peripheralsChanged();
}

void I8051Core::returnFromInterrupt() {
    m_inService &= (m_inService & kHighLevel) ? ~kHighLevel : ~kLowLevel;
    m_interruptCheck = true; // what waited for this level, after one more instruction
}

} // namespace zorn::sim
