/*
 * Interprets a byte string as a program of at most 64 driver calls against a session on the
 * simulated emulator, and after each call checks that the driver still agrees with the target.
 * Bytes hands out the program's bytes in order and returns zeros once it runs out. CoherenceRun
 * takes one byte as an Op, lets Call consume further bytes as arguments, and then Check requires a
 * halted target whose registers all match what the driver reports. Reads are also compared byte by
 * byte with the model, and steps and runs are compared with the host PC. Go adds a second thread
 * that plays µVision stopping the run, and breakpoint commands can re-enter the driver from the
 * callback.
 */
#include "CoherenceProgram.hpp"

#include "RunsProgram.hpp"
#include "UvHarness.hpp"
#include "Watchdog.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace zorn::driver_test {

namespace {

// Code-space addresses carry 0xFF in the top byte, as in the breakpoint addresses.
constexpr uint32_t kCode = 0xFF000000;
// Register numbers as RegAcc takes them (see TargetCpuView): 0 to 7 are R0 to R7 of the current
// bank, then A, DPTR and the PC.
constexpr uint32_t kRegA = 20;
constexpr uint32_t kRegDptr = 24;
constexpr uint32_t kRegPc = 0x500;
// ReadRegister and WriteRegister pick from this table, and Check reads every entry after each
// call.
constexpr uint32_t kRegisters[] = {0, 1, 2, 3, 4, 5, 6, 7, kRegA, kRegDptr, kRegPc};

// With ten entries, 0xF0, 0xF3 and 0x01 come up twice as often as the others; 0x02 is the prefix
// that names no space, which a read must refuse.
constexpr uint8_t kPrefixes[] = {0xF0, 0xF3, 0x01, 0xFE, 0xFF, 0x00, 0xF0, 0xF3, 0x01, 0x02};
// Where the spaces, windows, banks and core SFRs begin and end.
constexpr uint16_t kBoundaries[] = {0x0000, 0x0008, 0x0018, 0x0020, 0x0030, 0x007F, 0x0080, 0x0081,
                                    0x00D0, 0x00E0, 0x00F0, 0x00FF, 0x0100, 0x0FFF, 0x1000, 0x3FFF,
                                    0x4000, 0x401C, 0x40FF, 0x4100, 0x7FFF, 0x8000, 0xFFFF};
// The lengths sit on either side of 0x80, 0x100 and 0x1000, so ranges cross the boundaries from
// kBoundaries.
constexpr uint32_t kLengths[] = {1,    2,    3,    4,     7,     8,     16,    0x7F,
                                 0x80, 0x81, 0xFF, 0x100, 0x101, 0x180, 0x200, 0x1001};
// SFRs a write may touch: the core registers and a port. Others (PCON, IE, the timers) would
// only stop the program or send it into interrupts this test does not model.
constexpr uint8_t kWritableSfrs[] = {0x81, 0x82, 0x83, 0x90, 0xD0, 0xE0, 0xF0};
// The register view's items other than the PC (12).
constexpr size_t kViewItems[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                 10, 11, 13, 14, 15, 16, 17, 18, 19, 20};
// Breakpoint command texts; "G" and "T" make the host run again from inside the callback.
const char* const kCommands[] = {nullptr, nullptr, "printf(\"hit\")", "G", "T"};

// An op is chosen as the next byte modulo Count, so the order of the enumerators must match
// kOpNames.
enum class Op : uint8_t {
    ReadMemory,
    WriteMemory,
    ReadRegister,
    WriteRegister,
    ViewSet,
    AllRegisters,
    Step,
    GoUntil,
    Go,
    AddBreakpoint,
    ToggleBreakpoint,
    KillBreakpoint,
    Reset,
    StopIdle,
    Count
};

// Indexed by Op, so it stays in the same order as the enum.
const char* const kOpNames[] = {"read",      "write",   "reg read", "reg write", "view set",
                                "allreg",    "step",    "go until", "go",        "bp add",
                                "bp toggle", "bp kill", "reset",    "stop"};

// A read cursor over the program bytes; it does not own them.
class Bytes {
public:
    Bytes(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    bool Empty() const { return m_nPos >= m_nSize; }
    // Past the end it yields 0, so the op decoded last still gets all its arguments, and the loop
    // in Run stops at its next check.
    uint8_t Next() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    // Two bytes combined into one 16-bit value.
    uint16_t Next16() { return uint16_t(Next() << 8 | Next()); }
    // The next byte modulo the table size: byte 23 on the ten kPrefixes gives index 3, which is
    // 0xFE.
    template <typename T, size_t N> const T& Pick(const T (&table)[N]) { return table[Next() % N]; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

std::string Hex(uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%X", dwValue);
    return szText;
}

class CoherenceRun {
public:
    CoherenceRun(const uint8_t* pData, size_t nSize) : m_bytes(pData, nSize) {}

    std::string Run() {
        // The hook is static, so it is cleared at the end; otherwise a later session would call
        // into a destroyed run.
        UvSession::onCall = [this](const HostCall& call) { OnCallback(call); };
        m_uv.Start();
        // A session that starts out of step fails before any op runs.
        std::string szBroken = Check("start");
        for (size_t nCall = 0; szBroken.empty() && !m_bytes.Empty() && nCall < 64; ++nCall) {
            const Op op = Op(m_bytes.Next() % uint8_t(Op::Count));
            // The op's name is appended before the call, so the watchdog's trail and the failure
            // message end with the op that broke.
            m_szTrail += std::string(kOpNames[size_t(op)]) + "; ";
            // One watchdog per call, holding the trail so far, for at most 20 seconds.
            Watchdog watchdog(m_szTrail, std::chrono::seconds(20));
            szBroken = Call(op);
            if (szBroken.empty()) {
                szBroken = Check(kOpNames[size_t(op)]);
            }
        }
        UvSession::onCall = nullptr;
        // An empty string means every call kept the driver and the target equal.
        return szBroken.empty() ? "" : szBroken + " after: " + m_szTrail;
    }

private:
    std::string Call(Op op) {
        switch (op) {
        case Op::ReadMemory:
            return ReadMemory();
        case Op::WriteMemory:
            return WriteMemory();
        case Op::ReadRegister:
            return CheckRegister(m_bytes.Pick(kRegisters));
        case Op::WriteRegister:
            return WriteRegister();
        case Op::ViewSet: {
            // The argument of the session's first recorded host call is taken as the register
            // view's registration; one of its items, never item 12, is set to a one-byte value.
            auto* pView = static_cast<agdi::RegisterViewRegistration*>(m_uv.calls.at(0).pArg);
            uint32_t dwValue = m_bytes.Next();
            pView->pfnSet(&pView->pItems[m_bytes.Pick(kViewItems)], &dwValue);
            return "";
        }
        case Op::AllRegisters:
            m_uv.driver->AllReg(1 + m_bytes.Next() % 2, nullptr);
            return "";
        case Op::Step:
            // Code 2 steps 1 to 4 instructions, and the host PC must then equal the target's PC.
            m_uv.driver->GoStep(2, 1 + m_bytes.Next() % 4, nullptr);
            return CheckHostPc();
        case Op::GoUntil:
        case Op::Go:
            return Go(op == Op::GoUntil);
        case Op::AddBreakpoint:
            AddBreakpoint();
            return "";
        case Op::ToggleBreakpoint:
        case Op::KillBreakpoint:
            // No run is in progress, so a killed record can leave µVision's list at once.
            ChangeBreakpoint(op == Op::KillBreakpoint, m_bytes.Next());
            UnlinkKilled();
            return "";
        case Op::Reset:
            // After a reset the host PC must follow the target's PC.
            m_uv.driver->Init(0x040D, nullptr);
            return CheckHostPc();
        case Op::StopIdle:
            // A stop while nothing runs must leave the driver and the target unchanged.
            m_uv.driver->GoStep(1, 0, nullptr);
            return "";
        case Op::Count:
            break;
        }
        return "";
    }

    // An address near a boundary, and a length from the table.
    void PickRange(uint8_t& nPrefix, uint16_t& wOffset, uint32_t& dwCount) {
        nPrefix = m_bytes.Pick(kPrefixes);
        // The delta is -2 to +2, and the uint16 wraps: boundary 0x0000 with -2 gives 0xFFFE.
        const int nDelta = int(m_bytes.Next() % 5) - 2;
        wOffset = uint16_t(m_bytes.Pick(kBoundaries) + nDelta);
        if (nPrefix == 0xF0 || nPrefix == 0xF3) {
            // Offsets are masked to one byte here: 0x0100 - 2 gives 0xFE.
            wOffset &= 0xFF; // data and idata offsets are one byte
        }
        dwCount = m_bytes.Pick(kLengths);
    }

    std::string ReadMemory() {
        uint8_t nPrefix = 0;
        uint16_t wOffset = 0;
        uint32_t dwCount = 0;
        PickRange(nPrefix, wOffset, dwCount);
        const uint32_t dwAddress = uint32_t(nPrefix) << 24 | wOffset;
        std::vector<uint8_t> bytes;
        const uint32_t dwResult = m_uv.Read(dwAddress, bytes, dwCount);
        // A read under 0x02 has to fail, so here only a success is reported.
        const bool bSupported = nPrefix != 0x02;
        if (!bSupported) {
            return dwResult != 0 ? "" : "read " + Hex(dwAddress) + " of no space succeeded";
        }
        if (dwResult != 0) {
            return "read " + Hex(dwAddress) + " length " + Hex(dwCount) + " failed with " +
                   Hex(dwResult);
        }
        return m_uv.emulator->WithState([&](sim::EmulatorState& state) -> std::string {
            for (uint32_t n = 0; n < dwCount; ++n) {
                uint8_t nExpected = 0;
                // Bytes for which ExpectedByte returns false are not compared.
                if (ExpectedByte(state, nPrefix, wOffset + n, nExpected) && bytes[n] != nExpected) {
                    return "read " + Hex(dwAddress) + " length " + Hex(dwCount) + ": byte " +
                           Hex(dwAddress + n) + " is " + Hex(bytes[n]) + ", target " +
                           Hex(nExpected);
                }
            }
            return "";
        });
    }

    // The target's byte where a read at a prefix and offset is defined; false where it is not
    // (past a space's end, no space).
    static bool ExpectedByte(sim::EmulatorState& state, uint8_t nPrefix, uint32_t dwOffset,
                             uint8_t& nByte) {
        switch (nPrefix) {
        case 0xF0:
            // Data offsets from 0x100 up to 0xFFFF read as zeros: offset 0xFE with length 0x1001
            // reaches 0x10FE, and every byte from 0x100 on must be 0.
            if (dwOffset > 0xFF) {
                nByte = 0; // past the end of the space
                return dwOffset <= 0xFFFF;
            }
            // Offsets below 0x80 are direct RAM; from 0x80 up they are SFRs.
            nByte = dwOffset < 0x80 ? state.pCpu->ReadIdata(uint8_t(dwOffset))
                                    : state.pCpu->ReadSfr(uint8_t(dwOffset));
            return true;
        case 0xF3:
            nByte = dwOffset <= 0xFF ? state.pCpu->ReadIdata(uint8_t(dwOffset)) : 0;
            return dwOffset <= 0xFFFF;
        case 0x01:
        case 0xFE:
            // Two xdata windows: 0x0000 to 0x0FFF and 0x4000 to 0x40FF.
            if (dwOffset < 0x1000 || (dwOffset >= 0x4000 && dwOffset < 0x4100)) {
                nByte = state.pCpu->ReadXdata(uint16_t(dwOffset));
                return true;
            }
            nByte = 0;
            return dwOffset < 0x4000; // the gap between the windows reads as zeros
        case 0xFF:
            // Code past the flash reads as zeros only from 0x8000 to 0xFFFF; between the flash's
            // end and 0x8000 nothing is compared.
            if (dwOffset < state.flash.Size()) {
                nByte = state.flash.Read(dwOffset);
                return true;
            }
            nByte = 0;
            return dwOffset >= 0x8000 && dwOffset <= 0xFFFF;
        default:
            return false;
        }
    }

    std::string WriteMemory() {
        uint8_t nPrefix = 0;
        uint16_t wOffset = 0;
        uint32_t dwCount = 0;
        PickRange(nPrefix, wOffset, dwCount);
        if (nPrefix == 0x02) {
            return ""; // a write to no space ends the session; the read covers that
        }
        // A data write that reaches 0x80 or beyond becomes one write to an SFR from the writable
        // set: offset 0x7E with length 4 would reach 0x82.
        if (nPrefix == 0xF0 && (wOffset >= 0x80 || wOffset + dwCount > 0x80)) {
            // One SFR from the writable set.
            wOffset = m_bytes.Pick(kWritableSfrs);
            dwCount = 1;
        }
        // At most 0x200 bytes are written, so a length of 0x1001 writes 512.
        std::vector<uint8_t> bytes(std::min<uint32_t>(dwCount, 0x200));
        const uint8_t nSeed = m_bytes.Next();
        for (size_t n = 0; n < bytes.size(); ++n) {
            // Each byte is the seed plus 7n, wrapped to a byte.
            bytes[n] = uint8_t(nSeed + n * 7);
        }
        const uint32_t dwAddress = uint32_t(nPrefix) << 24 | wOffset;
        // The write's result is not checked; the Check after it compares the registers.
        m_uv.Write(dwAddress, bytes);
        return "";
    }

    std::string WriteRegister() {
        uint32_t nRegister = m_bytes.Pick(kRegisters);
        if (nRegister == kRegPc) {
            nRegister = kRegA; // a PC write moves only the host's idea of the next start
        }
        uint16_t wValue = m_bytes.Next16();
        // Code 2 writes the register; the next Check shows whether the target took the value.
        m_uv.driver->RegAcc(2, nRegister, &wValue);
        return "";
    }

    void AddBreakpoint() {
        static constexpr uint16_t kAddresses[] = {kAddress_tick, kAddress_pairfirst,
                                                  kAddress_pairsecond, kAddress_main};
        // One of the program's four known addresses plus 0, 1 or 2.
        const uint16_t wAddress = uint16_t(m_bytes.Pick(kAddresses) + m_bytes.Next() % 3);
        const uint8_t nFlags = m_bytes.Next();
        // One flag byte supplies every argument: 0x93 gives 1 + 0 for the second, a 1 for the
        // third because bits 2 and 3 are zero, kCommands[9 % 5], which is "T", and bit 7 as the
        // last argument.
        m_uv.AddBreakpoint(wAddress, 1 + nFlags % 3, (nFlags >> 2) % 4 == 0 ? 1 : 0,
                           kCommands[(nFlags >> 4) % std::size(kCommands)], nFlags & 0x80);
    }

    // Enables or disables a record of µVision's list, or kills it (the host then unlinks it).
    void ChangeBreakpoint(bool bKill, uint8_t nWhich) {
        // The list is copied first, so a record is picked by its index in µVision's current order.
        std::vector<agdi::BreakpointRecord*> listed;
        for (agdi::BreakpointRecord* p = m_uv.pBpHead; p; p = p->pNext) {
            listed.push_back(p);
        }
        if (listed.empty()) {
            return;
        }
        agdi::BreakpointRecord* pRecord = listed[nWhich % listed.size()];
        uint32_t dwAddress = pRecord->dwAddress;
        if (!bKill) {
            // Code 9 disables an enabled record and code 8 enables a disabled one.
            m_uv.driver->BpInfo((pRecord->dwFlags & agdi::kBpEnabled) ? 9 : 8, &dwAddress);
            return;
        }
        m_uv.driver->BreakFunc(2, 0, &dwAddress, pRecord);
        // The killed record stays linked until UnlinkKilled, because a run may still be walking
        // the list.
        m_killed.push_back(pRecord);
    }

    // µVision takes killed records out of its list once no run reads it.
    void UnlinkKilled() {
        for (agdi::BreakpointRecord* pRecord : m_killed) {
            // Walking through pointers to the links unlinks the head and the inner records the
            // same way.
            for (agdi::BreakpointRecord** pp = &m_uv.pBpHead; *pp; pp = &(*pp)->pNext) {
                if (*pp == pRecord) {
                    *pp = pRecord->pNext;
                    break;
                }
            }
        }
        m_killed.clear();
    }

    // A go or go-until; µVision's thread changes breakpoints while it runs and stops it.
    std::string Go(bool bUntil) {
        static constexpr uint16_t kTargets[] = {kAddress_tick, kAddress_pairsecond, kAddress_main,
                                                0x0000};
        uint32_t dwTarget = kCode | m_bytes.Pick(kTargets);
        // The host thread waits until the driver is running and up to 31 more emulator commands
        // have passed.
        const uint32_t nWaitCommands = m_bytes.Next() % 32;
        const uint8_t nMidRun = m_bytes.Next();
        const uint8_t nWhich = m_bytes.Next();
        std::atomic<bool> bOver{false};
        std::thread host([&] {
            const uint64_t nUntil = m_uv.emulator->Counters().nCommands + nWaitCommands;
            // bOver lets the thread finish if GoStep returns without the driver ever reporting a
            // run.
            while (!bOver &&
                   (!m_uv.driver->bRunning || m_uv.emulator->Counters().nCommands < nUntil)) {
                std::this_thread::yield();
            }
            // Bit 0 decides whether a breakpoint changes during the run, and bit 1 chooses a kill
            // over a toggle.
            if (nMidRun & 1) {
                ChangeBreakpoint(nMidRun & 2, nWhich);
            }
            // The run is stopped the way µVision stops it; if it has already ended, this is a stop
            // while idle.
            m_uv.driver->GoStep(1, 0, nullptr);
        });
        // Code 3 is go-until with dwTarget, and code 4 is go.
        m_uv.driver->GoStep(bUntil ? 3 : 4, 0, &dwTarget);
        bOver = true;
        host.join();
        // Killed records are unlinked only after the join, once the host thread no longer touches
        // the list.
        UnlinkKilled();
        return CheckHostPc();
    }

    // A breakpoint command that asks the host to run: µVision would step or go from inside
    // the callback, while the run that reached the breakpoint is still in progress.
    void OnCallback(const HostCall& call) {
        // Only the outermost callback runs a command, so a "G" breakpoint reached during the
        // nested run does not recurse.
        if (call.nCode != agdi::kCallbackCommand || m_nNested > 0) {
            return;
        }
        ++m_nNested;
        if (call.szText == "G") {
            m_uv.driver->GoStep(4, 0, nullptr);
        } else if (call.szText == "T") {
            m_uv.driver->GoStep(2, 1, nullptr);
        }
        --m_nNested;
    }

    std::string CheckHostPc() {
        // When the link is lost there is nothing to compare; Check starts the session again.
        if (m_uv.driver->bLinkLost) {
            return "";
        }
        const uint16_t wPc =
            m_uv.emulator->WithState([](sim::EmulatorState& state) { return state.pCpu->GetPc(); });
        return m_uv.dwHostPc == (kCode | wPc)
                   ? ""
                   : "host PC " + Hex(m_uv.dwHostPc) + ", target " + Hex(wPc);
    }

    std::string CheckRegister(uint32_t nRegister) {
        uint32_t dwValue = 0;
        if (m_uv.driver->RegAcc(1, nRegister, &dwValue) != 0) {
            return "register " + Hex(nRegister) + " read failed";
        }
        const uint32_t dwTarget = m_uv.emulator->WithState([&](sim::EmulatorState& state) {
            const TargetCpuView cpu{*state.pCpu};
            return cpu.Register(nRegister);
        });
        // The driver's value is masked to the register's width: 8 bits for R0 to R7 and A, 16 for
        // DPTR; the PC is compared whole.
        if (nRegister < 8 || nRegister == kRegA) {
            dwValue &= 0xFF;
        } else if (nRegister == kRegDptr) {
            dwValue &= 0xFFFF;
        }
        return dwValue == dwTarget ? ""
                                   : "register " + Hex(nRegister) + " is " + Hex(dwValue) +
                                         ", target " + Hex(dwTarget);
    }

    // The registers as AG_RegAcc numbers them, from the model.
    struct TargetCpuView {
        sim::TargetCpu& cpu;
        uint32_t Register(uint32_t nRegister) const {
            if (nRegister < 8) {
                // PSW bits 3 and 4 choose the bank: PSW 0x10 is bank 2, so R3 is at 0x13.
                return cpu.ReadIdata(uint8_t((cpu.ReadSfr(0xD0) & 0x18) + nRegister));
            }
            if (nRegister == kRegA) {
                return cpu.ReadSfr(0xE0);
            }
            if (nRegister == kRegDptr) {
                // DPH (0x83) is the high byte and DPL (0x82) the low byte.
                return uint32_t(cpu.ReadSfr(0x83)) << 8 | cpu.ReadSfr(0x82);
            }
            return kCode | cpu.GetPc();
        }
    };

    // After every call: the target is halted and every register the driver serves is the
    // target's. A session the driver ended (a refused read) starts again.
    std::string Check(const char* szAfter) {
        // The session is opened again and this round compares nothing.
        if (m_uv.driver->bLinkLost) {
            m_uv.driver->Init(0x0100, nullptr);
            return "";
        }
        // Even after a go the target must be halted, because the host thread stopped it.
        if (m_uv.emulator->Status().bRunning) {
            return std::string("the target still runs after ") + szAfter;
        }
        for (const uint32_t nRegister : kRegisters) {
            if (std::string szBroken = CheckRegister(nRegister); !szBroken.empty()) {
                return szBroken;
            }
        }
        return "";
    }

    Bytes m_bytes;
    UvSession m_uv{true, RunsImage()};
    std::string m_szTrail;
    // Records killed but still linked in µVision's list.
    std::vector<agdi::BreakpointRecord*> m_killed;
    // Depth of driver calls made from inside a callback.
    int m_nNested = 0;
};

} // namespace

// Each program gets a fresh run and its own session.
std::string RunCoherenceProgram(const uint8_t* pData, size_t nSize) {
    return CoherenceRun(pData, nSize).Run();
}

} // namespace zorn::driver_test
