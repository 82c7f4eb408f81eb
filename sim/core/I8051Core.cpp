#include "I8051Core.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace zorn::sim {

namespace {

// Machine cycles of each opcode on the classic 12-clock 8051 (one row per high nibble).
constexpr std::array<uint8_t, 256> kCycles = {
    1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 1x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 2x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 3x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 4x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 5x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 6x
    2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 7x
    2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 8x
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 9x
    2, 2, 1, 2, 4, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // Ax
    2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // Bx
    2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Cx
    2, 2, 1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, // Dx
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Ex
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Fx
};

// The most machine cycles one instruction takes (MUL, DIV).
constexpr uint64_t kLongestInstruction = 4;

// Machine cycles of an instruction that pass before it reads or writes its operands.
constexpr unsigned leadingCycles(uint8_t op) {
    return op == 0x20 || op == 0x30 ? 2 : 1; // JB, JNB
}

// Byte address holding a bit: 0x00-0x7F are idata 0x20-0x2F, the rest the bit-addressable SFRs.
constexpr uint8_t bitByte(uint8_t bit) {
    return bit < 0x80 ? static_cast<uint8_t>(0x20 + (bit >> 3)) : static_cast<uint8_t>(bit & 0xF8);
}

const BreakpointMap kNoBreakpoints{};

} // namespace

// Case labels for the opcode families that pick @R0/@R1 or R0-R7 in their low bits.
#define CASE_RI(op)                                                                                \
    case (op):                                                                                     \
    case (op) + 1
#define CASE_RN(op)                                                                                \
    case (op):                                                                                     \
    case (op) + 1:                                                                                 \
    case (op) + 2:                                                                                 \
    case (op) + 3:                                                                                 \
    case (op) + 4:                                                                                 \
    case (op) + 5:                                                                                 \
    case (op) + 6:                                                                                 \
    case (op) + 7
// AJMP and ACALL: the top three address bits of the 11-bit target are the opcode's top bits.
#define CASE_PAGE(op)                                                                              \
    case (op):                                                                                     \
    case (op) + 0x20:                                                                              \
    case (op) + 0x40:                                                                              \
    case (op) + 0x60:                                                                              \
    case (op) + 0x80:                                                                              \
    case (op) + 0xA0:                                                                              \
    case (op) + 0xC0:                                                                              \
    case (op) + 0xE0

I8051Core::I8051Core() {
    reset();
}

void I8051Core::reset() {
    std::fill(m_mem.begin() + kSfrBase * 2, m_mem.end(), 0);
    for (uint8_t port : {kP0, kP1, kP2, kP3}) {
        m_mem[sfrIndex(port)] = 0xFF;
    }
    m_mem[sfrIndex(kSp)] = 0x07;
    m_pc = 0;
    m_inService = 0;
    m_serial.reset();
    peripheralsChanged();
}

void I8051Core::setCode(std::span<const uint8_t> code) {
    m_code = code.size() > 0x10000 ? code.first(0x10000) : code;
}

bool I8051Core::mapXdata(uint16_t start, std::span<uint8_t> window) {
    if (start % 256 != 0 || window.size() % 256 != 0 || start + window.size() > 0x10000) {
        return false;
    }
    for (std::size_t page = 0; page < window.size() / 256; ++page) {
        m_xdataPages[start / 256 + page] = window.data() + page * 256;
    }
    return true;
}

void I8051Core::unmapXdata() {
    m_xdataPages.fill(nullptr);
}

void I8051Core::clearCounters() {
    m_instructions = 0;
    m_cycles = 0;
    m_opcodeCounts.fill(0);
}

uint8_t I8051Core::readXdata(uint16_t address) const {
    const uint8_t* page = m_xdataPages[address >> 8];
    return page ? page[address & 0xFF] : 0xFF;
}

void I8051Core::writeXdata(uint16_t address, uint8_t value) {
    if (uint8_t* page = m_xdataPages[address >> 8]) {
        page[address & 0xFF] = value;
    }
}

void I8051Core::readXdataBlock(uint16_t start, std::span<uint8_t> out) const {
    std::size_t address = start;
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t offset = address & 0xFF;
        const std::size_t count = std::min(out.size() - done, 256 - offset);
        if (const uint8_t* page = m_xdataPages[(address >> 8) & 0xFF]) {
            std::memcpy(out.data() + done, page + offset, count);
        } else {
            std::memset(out.data() + done, 0xFF, count);
        }
        done += count;
        address += count;
    }
}

void I8051Core::writeXdataBlock(uint16_t start, std::span<const uint8_t> data) {
    std::size_t address = start;
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t offset = address & 0xFF;
        const std::size_t count = std::min(data.size() - done, 256 - offset);
        if (uint8_t* page = m_xdataPages[(address >> 8) & 0xFF]) {
            std::memcpy(page + offset, data.data() + done, count);
        }
        done += count;
        address += count;
    }
}

// P is not stored: it is worked out from ACC whenever PSW is read, which is far rarer than
// writing ACC.
uint8_t I8051Core::readDirect(uint8_t address) const {
    if (address == kPsw) {
        const uint8_t psw = m_mem[sfrIndex(kPsw)] & ~kParity;
        return psw | (std::popcount(m_mem[sfrIndex(kAcc)]) & 1);
    }
    return m_mem[address + (address & 0x80)];
}

void I8051Core::push(uint8_t value) {
    m_mem[++m_mem[sfrIndex(kSp)]] = value;
}

uint8_t I8051Core::pop() {
    return m_mem[m_mem[sfrIndex(kSp)]--];
}

void I8051Core::add(uint8_t value, bool carryIn) {
    const uint8_t a = acc();
    const unsigned result = a + value + carryIn;
    uint8_t psw = pswRef() & ~(kCy | kAc | kOv);
    if (result > 0xFF) {
        psw |= kCy;
    }
    if ((a & 0x0F) + (value & 0x0F) + carryIn > 0x0F) {
        psw |= kAc;
    }
    if (~(a ^ value) & (a ^ result) & 0x80) {
        psw |= kOv;
    }
    pswRef() = psw;
    acc() = static_cast<uint8_t>(result);
}

void I8051Core::subb(uint8_t value) {
    const uint8_t a = acc();
    const int borrow = carry() ? 1 : 0;
    const int result = a - value - borrow;
    uint8_t psw = pswRef() & ~(kCy | kAc | kOv);
    if (result < 0) {
        psw |= kCy;
    }
    if ((a & 0x0F) - (value & 0x0F) - borrow < 0) {
        psw |= kAc;
    }
    if ((a ^ value) & (a ^ result) & 0x80) {
        psw |= kOv;
    }
    pswRef() = psw;
    acc() = static_cast<uint8_t>(result);
}

// DA A: each correction step may set CY when it carries out of bit 7, but never clears it.
void I8051Core::decimalAdjust() {
    unsigned a = acc();
    bool cy = carry();
    if ((a & 0x0F) > 9 || (pswRef() & kAc)) {
        a += 0x06;
        cy = cy || a > 0xFF;
        a &= 0xFF;
    }
    if ((a >> 4) > 9 || cy) {
        a += 0x60;
        cy = cy || a > 0xFF;
        a &= 0xFF;
    }
    acc() = static_cast<uint8_t>(a);
    setCarry(cy);
}

void I8051Core::multiply() {
    const unsigned product = acc() * m_mem[sfrIndex(kB)];
    acc() = static_cast<uint8_t>(product);
    m_mem[sfrIndex(kB)] = static_cast<uint8_t>(product >> 8);
    pswRef() = (pswRef() & ~(kCy | kOv)) | (product > 0xFF ? kOv : 0);
}

// Division by zero leaves A and B as they were and sets OV.
void I8051Core::divide() {
    uint8_t& b = m_mem[sfrIndex(kB)];
    uint8_t psw = pswRef() & ~(kCy | kOv);
    if (b == 0) {
        psw |= kOv;
    } else {
        const uint8_t a = acc();
        acc() = a / b;
        b = a % b;
    }
    pswRef() = psw;
}

StopReason I8051Core::run(uint64_t maxInstructions, const BreakpointMap* breakpoints,
                          bool skipFirstBreakpoint, uint64_t maxCycles) {
    const BreakpointMap& map = breakpoints ? *breakpoints : kNoBreakpoints;
    peripheralsChanged(); // input may have arrived, the host may have written SFRs
    return m_countOpcodes ? runLoops<true>(maxInstructions, map, skipFirstBreakpoint, maxCycles)
                          : runLoops<false>(maxInstructions, map, skipFirstBreakpoint, maxCycles);
}

template <bool kCountOpcodes>
StopReason I8051Core::runLoops(uint64_t maxInstructions, const BreakpointMap& breakpoints,
                               bool skipFirstBreakpoint, uint64_t maxCycles) {
    StopReason reason = StopReason::limit;
    if (!peripheralsLive()) {
        const uint64_t instructions = m_instructions;
        const uint64_t cycles = m_cycles;
        if (runLoop<kCountOpcodes, false>(maxInstructions, breakpoints, skipFirstBreakpoint,
                                          maxCycles, reason) == LoopEnd::stopped) {
            return reason;
        }
        // The instruction that made the peripherals live has run: on with the rest.
        maxInstructions -= m_instructions - instructions;
        maxCycles -= std::min(maxCycles, m_cycles - cycles);
        skipFirstBreakpoint = false;
    }
    runLoop<kCountOpcodes, true>(maxInstructions, breakpoints, skipFirstBreakpoint, maxCycles,
                                 reason);
    return reason;
}

// The loop runs in stretches. A stretch is planned so that none of its instructions can start
// at or past the cycle budget and only its last can reach a peripheral event; an instruction
// that writes a timed SFR or returns from an interrupt ends it early. So the body checks only
// the stretch's end and the breakpoints, and the peripherals are dealt with between stretches.
template <bool kCountOpcodes, bool kLive>
I8051Core::LoopEnd I8051Core::runLoop(uint64_t maxInstructions, const BreakpointMap& breakpoints,
                                      bool skipFirstBreakpoint, uint64_t maxCycles,
                                      StopReason& reason) {
    // The hot state lives in locals so that stores into the memory arrays cannot force reloads.
    uint16_t pc = m_pc;
    uint64_t cycles = 0;
    uint64_t done = 0;
    uint64_t stretchEnd = 0;
    uint8_t op = 0;
    LoopEnd end = LoopEnd::stopped;
    reason = StopReason::limit;
    const uint8_t* const code = m_code.data();
    const std::size_t codeSize = m_code.size();
    uint8_t* const mem = m_mem.data();

    // Live: the timers have counted this run's cycles up to `timedTo`, and nothing they do
    // can matter before `eventAt` unless the program touches a timed SFR. `actedAt` is when the
    // current instruction reads or writes its operands.
    uint64_t timedTo = 0;
    uint64_t eventAt = kLive ? cyclesToNextEvent() : kNoEvent;
    uint64_t actedAt = 0;
    auto catchUp = [&](uint64_t now) {
        if (now > timedTo) {
            tickPeripherals(now - timedTo);
            timedTo = now;
        }
    };
    if constexpr (!kLive) {
        m_interruptCheck = false; // no interrupt can be taken while the peripherals are quiet
    }

    auto next = [&]() -> uint8_t {
        const uint16_t address = pc++;
        return address < codeSize ? code[address] : 0xFF;
    };
    auto load = [&](uint8_t address) -> uint8_t {
        if (kLive && (address & 0x80) && isTimedSfr(address)) {
            catchUp(actedAt);
        }
        return readDirect(address);
    };
    auto store = [&](uint8_t address, uint8_t value) {
        if ((address & 0x80) && isTimedSfr(address)) {
            if constexpr (kLive) {
                catchUp(actedAt);
            }
            writeDirect(address, value);
            stretchEnd = done + 1;
            return;
        }
        mem[address + (address & 0x80)] = value;
    };
    auto loadBit = [&](uint8_t bit) -> bool { return (load(bitByte(bit)) >> (bit & 7)) & 1; };
    // Read-modify-write of the whole byte, as the hardware does (ports: the latch).
    auto storeBit = [&](uint8_t bit, bool on) {
        const uint8_t address = bitByte(bit);
        const uint8_t mask = static_cast<uint8_t>(1 << (bit & 7));
        const uint8_t value = load(address);
        store(address, on ? (value | mask) : (value & ~mask));
    };
    // Reads the relative offset (always, so PC ends past the instruction) and takes the branch.
    auto branch = [&](bool taken) {
        const int8_t offset = static_cast<int8_t>(next());
        if (taken) {
            pc = static_cast<uint16_t>(pc + offset);
        }
    };
    auto indirect = [&](uint8_t op) -> uint8_t& { return mem[regRef(op & 1)]; };
    auto movxAddress = [&](uint8_t op) -> uint16_t {
        // MOVX @Ri: P2 drives the high address byte, as on the classic part.
        return static_cast<uint16_t>((mem[sfrIndex(kP2)] << 8) | regRef(op & 1));
    };
    auto compareJump = [&](uint8_t left, uint8_t right) {
        setCarry(left < right);
        branch(left != right);
    };
    auto call = [&](uint16_t target) {
        push(static_cast<uint8_t>(pc));
        push(static_cast<uint8_t>(pc >> 8));
        pc = target;
    };
    auto pageTarget = [&](uint8_t op) -> uint16_t {
        const uint8_t low = next();
        return static_cast<uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | low);
    };
    // Vectors to an interrupt if one is due; its call's cycles pass like an instruction's.
    auto takeInterrupt = [&]() {
        m_interruptCheck = false;
        const Continuation continuation = acceptInterrupt(pc);
        pc = continuation.pc;
        cycles += continuation.cycles;
    };

    while (done < maxInstructions && cycles < maxCycles) {
        const uint64_t horizon = std::min(maxCycles, eventAt);
        uint64_t stretch = maxInstructions - done;
        if ((kLive && m_interruptCheck) || horizon <= cycles) {
            stretch = 1;
        } else {
            stretch = std::min(stretch,
                               (horizon - cycles + kLongestInstruction - 1) / kLongestInstruction);
        }
        stretchEnd = done + stretch;
        for (; done < stretchEnd; ++done) {
            if (breakpoints.test(pc) && !(skipFirstBreakpoint && done == 0)) {
                reason = StopReason::breakpoint;
                goto stopped;
            }
            op = next();
            if constexpr (kLive) {
                // The timers count the instruction's first machine cycle before it acts and
                // the others after (JB and JNB test their bit after both), so an instruction
                // that reads a running timer sees its own first cycle, one that starts a timer
                // misses it and one that stops a timer has it counted.
                actedAt = cycles + leadingCycles(op);
            }
            cycles += kCycles[op];
            if constexpr (kCountOpcodes) {
                ++m_opcodeCounts[op];
            }
            uint8_t& a = acc();
            switch (op) {
            case 0x00: // NOP
            case 0xA5: // reserved: runs as a one-byte no-op
                break;
                CASE_PAGE(0x01)
                    : // AJMP
                      pc = pageTarget(op);
                break;
                CASE_PAGE(0x11)
                    : // ACALL
                      call(pageTarget(op));
                break;
            case 0x02: { // LJMP
                const uint8_t high = next();
                pc = static_cast<uint16_t>((high << 8) | next());
                break;
            }
            case 0x12: { // LCALL
                const uint8_t high = next();
                const uint8_t low = next();
                call(static_cast<uint16_t>((high << 8) | low));
                break;
            }
            case 0x22:   // RET
            case 0x32: { // RETI
                const uint8_t high = pop();
                pc = static_cast<uint16_t>((high << 8) | pop());
                if (op == 0x32) {
                    returnFromInterrupt();
                    stretchEnd = done + 1; // an interrupt may follow the next instruction
                }
                break;
            }
            case 0x80: // SJMP
                branch(true);
                break;
            case 0x73: // JMP @A+DPTR
                pc = static_cast<uint16_t>(a + dptr());
                break;

            // Rotations.
            case 0x03: // RR A
                a = static_cast<uint8_t>((a >> 1) | (a << 7));
                break;
            case 0x13: { // RRC A
                const bool out = a & 1;
                a = static_cast<uint8_t>((a >> 1) | (carry() ? 0x80 : 0));
                setCarry(out);
                break;
            }
            case 0x23: // RL A
                a = static_cast<uint8_t>((a << 1) | (a >> 7));
                break;
            case 0x33: { // RLC A
                const bool out = a & 0x80;
                a = static_cast<uint8_t>((a << 1) | (carry() ? 1 : 0));
                setCarry(out);
                break;
            }

            // INC / DEC (no flags).
            case 0x04:
                ++a;
                break;
            case 0x05: {
                const uint8_t address = next();
                store(address, load(address) + 1);
                break;
            }
                CASE_RI(0x06) : ++indirect(op);
                break;
                CASE_RN(0x08) : ++regRef(op & 7);
                break;
            case 0x14:
                --a;
                break;
            case 0x15: {
                const uint8_t address = next();
                store(address, load(address) - 1);
                break;
            }
                CASE_RI(0x16) : --indirect(op);
                break;
                CASE_RN(0x18) : --regRef(op & 7);
                break;
            case 0xA3: { // INC DPTR
                const uint16_t value = dptr() + 1;
                mem[sfrIndex(kDpl)] = static_cast<uint8_t>(value);
                mem[sfrIndex(kDph)] = static_cast<uint8_t>(value >> 8);
                break;
            }

            // ADD, ADDC, SUBB.
            case 0x24:
                add(next(), false);
                break;
            case 0x25:
                add(load(next()), false);
                break;
                CASE_RI(0x26) : add(indirect(op), false);
                break;
                CASE_RN(0x28) : add(regRef(op & 7), false);
                break;
            case 0x34:
                add(next(), carry());
                break;
            case 0x35:
                add(load(next()), carry());
                break;
                CASE_RI(0x36) : add(indirect(op), carry());
                break;
                CASE_RN(0x38) : add(regRef(op & 7), carry());
                break;
            case 0x94:
                subb(next());
                break;
            case 0x95:
                subb(load(next()));
                break;
                CASE_RI(0x96) : subb(indirect(op));
                break;
                CASE_RN(0x98) : subb(regRef(op & 7));
                break;

            // Conditional jumps on bits and the accumulator.
            case 0x10: { // JBC
                const uint8_t bit = next();
                const bool set = loadBit(bit);
                if (set) {
                    storeBit(bit, false);
                }
                branch(set);
                break;
            }
            case 0x20: { // JB
                const uint8_t bit = next();
                branch(loadBit(bit));
                break;
            }
            case 0x30: { // JNB
                const uint8_t bit = next();
                branch(!loadBit(bit));
                break;
            }
            case 0x40:
                branch(carry());
                break;
            case 0x50:
                branch(!carry());
                break;
            case 0x60:
                branch(a == 0);
                break;
            case 0x70:
                branch(a != 0);
                break;

            // ORL, ANL, XRL.
            case 0x42: {
                const uint8_t address = next();
                store(address, load(address) | a);
                break;
            }
            case 0x43: {
                const uint8_t address = next();
                store(address, load(address) | next());
                break;
            }
            case 0x44:
                a |= next();
                break;
            case 0x45:
                a |= load(next());
                break;
                CASE_RI(0x46) : a |= indirect(op);
                break;
                CASE_RN(0x48) : a |= regRef(op & 7);
                break;
            case 0x52: {
                const uint8_t address = next();
                store(address, load(address) & a);
                break;
            }
            case 0x53: {
                const uint8_t address = next();
                store(address, load(address) & next());
                break;
            }
            case 0x54:
                a &= next();
                break;
            case 0x55:
                a &= load(next());
                break;
                CASE_RI(0x56) : a &= indirect(op);
                break;
                CASE_RN(0x58) : a &= regRef(op & 7);
                break;
            case 0x62: {
                const uint8_t address = next();
                store(address, load(address) ^ a);
                break;
            }
            case 0x63: {
                const uint8_t address = next();
                store(address, load(address) ^ next());
                break;
            }
            case 0x64:
                a ^= next();
                break;
            case 0x65:
                a ^= load(next());
                break;
                CASE_RI(0x66) : a ^= indirect(op);
                break;
                CASE_RN(0x68) : a ^= regRef(op & 7);
                break;

            // Carry and bit operations.
            case 0x72:
                setCarry(carry() | loadBit(next()));
                break;
            case 0x82:
                setCarry(carry() & loadBit(next()));
                break;
            case 0xA0:
                setCarry(carry() | !loadBit(next()));
                break;
            case 0xB0:
                setCarry(carry() & !loadBit(next()));
                break;
            case 0x92:
                storeBit(next(), carry());
                break;
            case 0xA2:
                setCarry(loadBit(next()));
                break;
            case 0xB2: {
                const uint8_t bit = next();
                storeBit(bit, !loadBit(bit));
                break;
            }
            case 0xC2:
                storeBit(next(), false);
                break;
            case 0xD2:
                storeBit(next(), true);
                break;
            case 0xB3:
                setCarry(!carry());
                break;
            case 0xC3:
                setCarry(false);
                break;
            case 0xD3:
                setCarry(true);
                break;

            // MOV.
            case 0x74:
                a = next();
                break;
            case 0x75: {
                const uint8_t address = next();
                store(address, next());
                break;
            }
                CASE_RI(0x76) : indirect(op) = next();
                break;
                CASE_RN(0x78) : regRef(op & 7) = next();
                break;
            case 0x85: { // MOV dst, src is encoded source first
                const uint8_t source = next();
                store(next(), load(source));
                break;
            }
                CASE_RI(0x86) : store(next(), indirect(op));
                break;
                CASE_RN(0x88) : store(next(), regRef(op & 7));
                break;
            case 0x90: { // MOV DPTR, #data16
                mem[sfrIndex(kDph)] = next();
                mem[sfrIndex(kDpl)] = next();
                break;
            }
                CASE_RI(0xA6) : indirect(op) = load(next());
                break;
                CASE_RN(0xA8) : regRef(op & 7) = load(next());
                break;
            case 0xE5:
                a = load(next());
                break;
                CASE_RI(0xE6) : a = indirect(op);
                break;
                CASE_RN(0xE8) : a = regRef(op & 7);
                break;
            case 0xF5:
                store(next(), a);
                break;
                CASE_RI(0xF6) : indirect(op) = a;
                break;
                CASE_RN(0xF8) : regRef(op & 7) = a;
                break;

            // Code and external data.
            case 0x83: // MOVC A, @A+PC (the PC of the next instruction)
                a = readCode(static_cast<uint16_t>(a + pc));
                break;
            case 0x93:
                a = readCode(static_cast<uint16_t>(a + dptr()));
                break;
            case 0xE0:
                a = readXdata(dptr());
                break;
                CASE_RI(0xE2) : a = readXdata(movxAddress(op));
                break;
            case 0xF0:
                writeXdata(dptr(), a);
                break;
                CASE_RI(0xF2) : writeXdata(movxAddress(op), a);
                break;

            // Multiply, divide, decimal adjust, nibble and exchange operations.
            case 0x84:
                divide();
                break;
            case 0xA4:
                multiply();
                break;
            case 0xD4:
                decimalAdjust();
                break;
            case 0xC4:
                a = static_cast<uint8_t>((a << 4) | (a >> 4));
                break;
            case 0xE4:
                a = 0;
                break;
            case 0xF4:
                a = static_cast<uint8_t>(~a);
                break;
            case 0xC5: {
                const uint8_t address = next();
                const uint8_t value = load(address);
                store(address, a);
                a = value;
                break;
            }
                CASE_RI(0xC6) : std::swap(a, indirect(op));
                break;
                CASE_RN(0xC8) : std::swap(a, regRef(op & 7));
                break;
                CASE_RI(0xD6) : { // XCHD: low nibbles only
                    uint8_t& cell = indirect(op);
                    const uint8_t low = cell & 0x0F;
                    cell = static_cast<uint8_t>((cell & 0xF0) | (a & 0x0F));
                    a = static_cast<uint8_t>((a & 0xF0) | low);
                    break;
                }

            // Stack.
            case 0xC0: { // PUSH: the stack pointer moves first, so PUSH SP stores the new value
                const uint8_t address = next();
                ++mem[sfrIndex(kSp)];
                mem[mem[sfrIndex(kSp)]] = load(address);
                break;
            }
            case 0xD0: { // POP: the stack pointer moves before the write, so POP SP keeps the value
                const uint8_t address = next();
                store(address, pop());
                break;
            }

            // Compare and loop.
            case 0xB4: {
                const uint8_t value = next();
                compareJump(a, value);
                break;
            }
            case 0xB5: {
                const uint8_t value = load(next());
                compareJump(a, value);
                break;
            }
                CASE_RI(0xB6) : {
                    const uint8_t value = next();
                    compareJump(indirect(op), value);
                    break;
                }
                CASE_RN(0xB8) : {
                    const uint8_t value = next();
                    compareJump(regRef(op & 7), value);
                    break;
                }
            case 0xD5: {
                const uint8_t address = next();
                const uint8_t value = static_cast<uint8_t>(load(address) - 1);
                store(address, value);
                branch(value != 0);
                break;
            }
                CASE_RN(0xD8) : {
                    uint8_t& value = regRef(op & 7);
                    --value;
                    branch(value != 0);
                    break;
                }
            }
        }
        // Between stretches: the peripherals catch up with the last instruction, which may
        // have raised an interrupt (after a RETI, only once one more instruction has run).
        if constexpr (kLive) {
            catchUp(cycles);
            if (m_interruptCheck && op != 0x32) {
                takeInterrupt();
            }
            eventAt = timedTo + cyclesToNextEvent();
        } else if (m_interruptCheck) {
            if (peripheralsLive()) {
                // This instruction woke the peripherals: it ends as in the live loop, its
                // remaining cycles counted, and the live loop goes on.
                if (m_ticking) {
                    tickPeripherals(kCycles[op] - leadingCycles(op));
                }
                const uint64_t before = cycles;
                takeInterrupt();
                if (m_ticking && cycles > before) {
                    tickPeripherals(cycles - before);
                }
                end = LoopEnd::switchToLive;
                break;
            }
            m_interruptCheck = false;
        }
    }
stopped:
    if constexpr (kLive) {
        catchUp(cycles);
    }
    m_pc = pc;
    m_instructions += done;
    m_cycles += cycles;
    return end;
}

} // namespace zorn::sim
