// Every emulator command of every driver operation fails in turn, with every fault the virtual
// emulator injects. The cases come from the command log of one fault-free run of the operation:
// for its n-th command, each fault kind that can hit that command makes one case. In each case:
// - the failure is reported: the result, the link-lost flag or the host's messages differ from
//   the fault-free run (a corrupted read-back cannot be told from data, so it need not be);
// - nothing hangs or crashes (a watchdog names the case that hangs);
// - no target byte is anything but what it was before or what the fault-free run makes of it,
//   for operations that do not run the target;
// - every register and memory byte the driver then serves equals what the target holds,
//   unless the driver has lost the emulator and serves nothing.

#include "BanksProgram.hpp"
#include "TargetMirror.hpp"
#include "UvHarness.hpp"
#include "Watchdog.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

namespace zorn::driver_test {
namespace {

struct Operation {
    const char* szName;
    // Fault-free preparation after Start (the emulator's commands are counted after it).
    std::function<void(UvSession&)> prepare;
    std::function<uint64_t(UvSession&)> call;
    bool bRunsTarget = false;
};

uint64_t WriteBytes(UvSession& uv, uint32_t dwAddress, std::vector<uint8_t> bytes) {
    return uv.Write(dwAddress, bytes);
}

uint64_t ReadBytes(UvSession& uv, uint32_t dwAddress, uint32_t dwCount) {
    std::vector<uint8_t> bytes;
    return uv.Read(dwAddress, bytes, dwCount);
}

template <typename T> uint64_t SetRegister(UvSession& uv, uint32_t nRegister, T value) {
    return uv.driver->RegAcc(2, nRegister, &value);
}

uint64_t ViewSet(UvSession& uv, size_t nItem, uint32_t dwValue) {
    auto* pView = static_cast<agdi::RegisterViewRegistration*>(uv.calls.at(0).pArg);
    return uint64_t(pView->pfnSet(&pView->pItems[nItem], &dwValue));
}

uint64_t GoUntil(UvSession& uv, uint16_t wAddress) {
    uint32_t dwAddress = 0xFF000000u | wAddress;
    return uv.driver->GoStep(3, 0, &dwAddress);
}

void Nothing(UvSession&) {}
void ReadAllRegisters(UvSession& uv) {
    uv.driver->AllReg(1, nullptr);
}
void BreakAtSpin(UvSession& uv) {
    uv.AddBreakpoint(kAddress_spin);
}

// Items of the view: 13 psw, 17 the register-bank field.
constexpr size_t kViewPsw = 13;
constexpr size_t kViewBank = 17;

void PrintTo(const Operation& op, std::ostream* pStream) {
    *pStream << op.szName;
}

const Operation kOperations[] = {
    {"ReadCode", Nothing, [](UvSession& uv) { return ReadBytes(uv, 0xFF000000, 0x40); }},
    {"ReadData", Nothing, [](UvSession& uv) { return ReadBytes(uv, 0xF0000010, 0x30); }},
    {"ReadDataAndSfr", Nothing, [](UvSession& uv) { return ReadBytes(uv, 0xF000007E, 4); }},
    {"ReadIdata", Nothing, [](UvSession& uv) { return ReadBytes(uv, 0xF3000000, 0x100); }},
    {"ReadXdata", Nothing, [](UvSession& uv) { return ReadBytes(uv, 0x01000030, 0x20); }},
    {"ReadXdataSystem", Nothing, [](UvSession& uv) { return ReadBytes(uv, 0x01004018, 0x10); }},
    {"ReadXdataAcrossGap", Nothing,
     [](UvSession& uv) { return ReadBytes(uv, 0x01000FFE, 0x3004); }},
    {"WriteData", Nothing,
     [](UvSession& uv) {
         return WriteBytes(uv, 0xF0000030, {1, 2, 3, 4});
     }},
    {"WriteBankRegisters", ReadAllRegisters,
     [](UvSession& uv) {
         return WriteBytes(uv, 0xF0000012, {0x61, 0x62, 0x63});
     }},
    {"WriteIdata", Nothing,
     [](UvSession& uv) {
         return WriteBytes(uv, 0xF30000F0, {9, 8, 7});
     }},
    {"WriteSfr", ReadAllRegisters,
     [](UvSession& uv) { return WriteBytes(uv, 0xF00000F0, {0x42}); }},
    {"WriteAcc", ReadAllRegisters,
     [](UvSession& uv) { return WriteBytes(uv, 0xF00000E0, {0x43}); }},
    {"WriteXdata", Nothing,
     [](UvSession& uv) {
         return WriteBytes(uv, 0x01000040, {5, 6});
     }},
    {"ReadAllRegisters", Nothing,
     [](UvSession& uv) { return uint64_t(uv.driver->AllReg(1, nullptr)); }},
    {"WriteAllRegisters", ReadAllRegisters,
     [](UvSession& uv) { return uint64_t(uv.driver->AllReg(2, nullptr)); }},
    {"ReadR3", Nothing,
     [](UvSession& uv) {
         uint32_t dwValue = 0;
         return uint64_t(uv.driver->RegAcc(1, 3, &dwValue));
     }},
    {"SetR3", Nothing, [](UvSession& uv) { return SetRegister<uint8_t>(uv, 3, 0x77); }},
    {"SetR3AfterMemoryWrites", ReadAllRegisters,
     [](UvSession& uv) {
         WriteBytes(uv, 0xF0000015, {0x55});
         WriteBytes(uv, 0xF00000E0, {0x66});
         return SetRegister<uint8_t>(uv, 3, 0x77);
     }},
    {"SetA", Nothing, [](UvSession& uv) { return SetRegister<uint8_t>(uv, 20, 0x12); }},
    {"SetDptr", Nothing, [](UvSession& uv) { return SetRegister<uint16_t>(uv, 24, 0xBEEF); }},
    {"ViewSetPsw", ReadAllRegisters, [](UvSession& uv) { return ViewSet(uv, kViewPsw, 0x81); }},
    {"ViewSwitchBank", ReadAllRegisters, [](UvSession& uv) { return ViewSet(uv, kViewBank, 1); }},
    {"Step", Nothing, [](UvSession& uv) { return uint64_t(uv.driver->GoStep(2, 1, nullptr)); }},
    {"StepThree", Nothing, [](UvSession& uv) { return uint64_t(uv.driver->GoStep(2, 3, nullptr)); },
     true},
    {"GoUntil", Nothing, [](UvSession& uv) { return GoUntil(uv, kAddress_spin); }, true},
    {"GoToBreakpoint", BreakAtSpin,
     [](UvSession& uv) { return uint64_t(uv.driver->GoStep(4, 0, nullptr)); }, true},
    {"GoToBreakpointWithCommand",
     [](UvSession& uv) { uv.AddBreakpoint(kAddress_spin, 1, 0, "printf(\"hit\")"); },
     [](UvSession& uv) { return uint64_t(uv.driver->GoStep(4, 0, nullptr)); }, true},
    {"Reset", Nothing, [](UvSession& uv) { return uint64_t(uv.driver->Init(0x040D, nullptr)); }},
};

struct FaultKindRow {
    const char* szName;
    sim::FaultKind kind;
    bool bDataInOnly; // the fault does something only to a command that reads data
    bool bReported;   // the driver can tell this fault from success
};

const FaultKindRow kFaultKinds[] = {
    {"os", sim::FaultKind::OsFailure, false, true},
    {"scsi", sim::FaultKind::ScsiStatus, false, true},
    {"short", sim::FaultKind::ShortAnswer, true, true},
    {"vanish", sim::FaultKind::Vanish, false, true},
    {"corrupt", sim::FaultKind::CorruptReadBack, true, false},
};

// What the host sees of an operation.
struct Outcome {
    uint64_t dwResult = 0;
    bool bLinkLost = false;
    std::vector<uintptr_t> messages;
    std::vector<std::string> texts;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* pStream) {
    *pStream << "result " << outcome.dwResult << (outcome.bLinkLost ? ", link lost" : "") << ", "
             << outcome.messages.size() << " messages";
    for (const std::string& szText : outcome.texts) {
        *pStream << " \"" << szText << "\"";
    }
}

struct Prepared {
    std::unique_ptr<UvSession> uv;
    uint64_t nBase = 0; // commands before the operation
    TargetSnapshot before;
};

Prepared Prepare(const Operation& op) {
    Prepared p{std::make_unique<UvSession>(), 0, {}};
    UvSession& uv = *p.uv;
    uv.Start();
    // The program leaves its values in the registers and memories and spins.
    GoUntil(uv, kAddress_spin);
    op.prepare(uv);
    p.before = ReadTarget(*uv.emulator);
    p.nBase = uv.emulator->Counters().nCommands;
    uv.emulator->ClearLog();
    return p;
}

// The user's stop: a run that has not ended after a while is stopped from another thread, as
// µVision's stop button does. A run the stop does not end is a hang.
class UserStop {
public:
    explicit UserStop(UvSession& uv)
        : m_thread([this, &uv] {
              std::unique_lock lock(m_mutex);
              if (!m_over.wait_for(lock, std::chrono::seconds(1), [this] { return m_bOver; })) {
                  lock.unlock();
                  uv.driver->GoStep(1, 0, nullptr);
              }
          }) {}
    ~UserStop() {
        {
            std::lock_guard lock(m_mutex);
            m_bOver = true;
        }
        m_over.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_over;
    bool m_bOver = false;
    std::thread m_thread;
};

Outcome Perform(const Operation& op, UvSession& uv) {
    const size_t nMessages = uv.host.messages.size();
    const size_t nBoxes = uv.host.boxes.size();
    Outcome outcome;
    {
        UserStop stop(uv);
        outcome.dwResult = op.call(uv);
    }
    outcome.bLinkLost = uv.driver->bLinkLost;
    for (size_t n = nMessages; n < uv.host.messages.size(); ++n) {
        outcome.messages.push_back(uv.host.messages[n].wParam);
        outcome.texts.push_back(uv.host.messages[n].szText);
    }
    outcome.texts.insert(outcome.texts.end(), uv.host.boxes.begin() + long(nBoxes),
                         uv.host.boxes.end());
    return outcome;
}

class FaultSweep : public ::testing::TestWithParam<Operation> {};

size_t nCasesSwept = 0;

TEST_P(FaultSweep, EveryFailedCommandIsReportedAndLeavesTheDriverTrue) {
    const Operation& op = GetParam();
    Prepared clean = Prepare(op);
    const Outcome reference = Perform(op, *clean.uv);
    const TargetSnapshot after = ReadTarget(*clean.uv->emulator);
    const std::vector<sim::CommandRecord> log = clean.uv->emulator->Log();
    ASSERT_EQ(CompareServed(*clean.uv, after), "") << "without a fault";
    ASSERT_FALSE(reference.bLinkLost);

    for (size_t n = 1; n <= log.size(); ++n) {
        const sim::CommandRecord& command = log[n - 1];
        const bool bDataIn = !command.bOut && command.dwLength > 0;
        for (const FaultKindRow& kind : kFaultKinds) {
            if (kind.bDataInOnly && !bDataIn) {
                continue;
            }
            char szCase[96];
            std::snprintf(szCase, sizeof szCase, "%s, command %zu of %zu (%02X %02X), %s",
                          op.szName, n, log.size(), command.block[0], command.block[1],
                          kind.szName);
            SCOPED_TRACE(szCase);
            Prepared p = Prepare(op);
            UvSession& uv = *p.uv;
            sim::Fault fault;
            fault.nCommand = uint32_t(p.nBase + n);
            fault.kind = kind.kind;
            uv.emulator->AddFault(fault);
            Outcome outcome;
            {
                Watchdog watchdog(szCase, std::chrono::seconds(10));
                outcome = Perform(op, uv);
            }
            // The fault has had its command. An identical command of the checks below would count
            // as a retry of the failed one and fail again.
            uv.emulator->ClearFaults();
            ++nCasesSwept;
            if (kind.bReported) {
                EXPECT_NE(outcome, reference) << "the failure was reported as success";
            }
            const TargetSnapshot now = ReadTarget(*uv.emulator);
            if (!op.bRunsTarget) {
                EXPECT_EQ(CompareBeforeOrAfter(now, p.before, after), "");
            }
            if (!now.bOnBus) {
                continue; // nothing can be read from a vanished emulator
            }
            if (uv.driver->bLinkLost || !uv.driver->bConnected) {
                EXPECT_TRUE(outcome.bLinkLost || !reference.bLinkLost);
                std::vector<uint8_t> bytes;
                EXPECT_NE(uv.Read(0xF0000000, bytes, 1), 0u) << "a lost emulator still serves";
                continue;
            }
            EXPECT_FALSE(now.bRunning) << "the target was left running";
            if (kind.kind != sim::FaultKind::CorruptReadBack) {
                EXPECT_EQ(CompareServed(uv, now), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             return std::string(info.param.szName);
                         });

// Prints how many cases this process swept, for the record.
class SweepCount : public ::testing::Environment {
public:
    void TearDown() override { std::printf("fault sweep: %zu cases\n", nCasesSwept); }
};
const auto* const pSweepCount = ::testing::AddGlobalTestEnvironment(new SweepCount);

} // namespace
} // namespace zorn::driver_test
