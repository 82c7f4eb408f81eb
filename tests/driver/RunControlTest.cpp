// Go, go-until and steps as µVision drives them, against runs.c on the virtual emulator: where
// the target stops, what the emulator was sent on the way, and what µVision is told.

#include "RunsProgram.hpp"
#include "UvHarness.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zorn::driver_test {
namespace {

constexpr uint32_t kCode = 0xFF000000;
constexpr uint8_t kHits = 0x30; // runs.c: +1 in tick(), +2 in pair()
constexpr uint8_t kStep = protocol::kControlStep;
constexpr uint8_t kRun = protocol::kControlRun;

class DriverRunControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(uv.Start(), 0u);
        uv.TakeLog();
    }
    uint32_t Go() { return uv.driver->GoStep(4, 0, nullptr); }
    uint32_t GoUntil(uint16_t wAddress) {
        uint32_t dwTarget = kCode | wAddress;
        return uv.driver->GoStep(3, 0, &dwTarget);
    }
    uint32_t RegAcc(uint32_t nRegister) {
        uint32_t dwValue = 0;
        uv.driver->RegAcc(1, nRegister, &dwValue);
        return dwValue;
    }

    UvSession uv{true, RunsImage()};
};

TEST_F(DriverRunControl, GoStopsAtTheBreakpointWithTheTargetsRegisters) {
    uv.AddBreakpoint(kAddress_tick);
    EXPECT_EQ(Go(), 0u);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    EXPECT_EQ(uv.TargetData(kHits), 0); // stopped before tick() counted
    EXPECT_EQ(RegAcc(0x500), kCode | kAddress_tick);
    EXPECT_EQ(RegAcc(20), uv.TargetSfr(0xE0)); // A
    EXPECT_EQ(RegAcc(7), uv.TargetData(7));    // R7 of bank 0
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_EQ(uv.driver->Features() & 3u, 3u);
}

TEST_F(DriverRunControl, GoFromABreakpointStepsOverItAndStopsAtTheNextHit) {
    uv.AddBreakpoint(kAddress_tick);
    Go();
    uv.TakeLog();
    Go();
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    EXPECT_EQ(uv.TargetData(kHits), 3);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(IsControl(log.front(), kStep));
    EXPECT_EQ(CountControl(log, kRun), 1u);
}

TEST_F(DriverRunControl, TwoBreakpointsInARowStopAgainWithoutRunning) {
    uv.AddBreakpoint(kAddress_pairfirst);
    uv.AddBreakpoint(kAddress_pairsecond);
    Go();
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairfirst);
    uv.TakeLog();
    Go();
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairsecond);
    EXPECT_EQ(CountControl(log, kStep), 1u);
    EXPECT_EQ(CountControl(log, kRun), 0u);
}

TEST_F(DriverRunControl, PassCountThreeStopsOnTheThirdHit) {
    agdi::BreakpointRecord& record = uv.AddBreakpoint(kAddress_tick, 3);
    uv.TakeLog();
    Go();
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    EXPECT_EQ(uv.TargetData(kHits), 6); // two full passes before the third call
    EXPECT_EQ(record.dwPassCount, 1u);
    EXPECT_EQ(CountControl(uv.TakeLog(), kRun), 3u);
}

TEST_F(DriverRunControl, ABreakpointWithACommandNeverStopsAndHandsItOverOnEveryHit) {
    uv.AddBreakpoint(kAddress_tick, 1, 0, "print hits\n");
    int nCommands = 0;
    UvSession::onCall = [&](const HostCall& call) {
        if (call.nCode == agdi::kCallbackCommand && call.szText == "print hits\n" &&
            ++nCommands == 3) {
            EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u); // µVision stops it
        }
    };
    Go();
    EXPECT_EQ(nCommands, 3);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    EXPECT_EQ(uv.TargetData(kHits), 6);
    EXPECT_FALSE(uv.driver->bStopRequest);
}

TEST_F(DriverRunControl, MemoryAndRegistersAreRefusedWhileTheTargetRuns) {
    uv.AddBreakpoint(kAddress_tick, 1, 0, "print hits\n");
    uint32_t dwMemory = 0xFF;
    uint32_t dwRegisters = 0xFF;
    UvSession::onCall = [&](const HostCall& call) {
        if (call.nCode != agdi::kCallbackCommand || call.szText != "print hits\n") {
            return;
        }
        // µVision's other thread asks while the run is in progress.
        std::thread([&] {
            uint8_t bytes[4] = {};
            agdi::MemoryRange range{};
            range.dwAddress = 0xF0000000 | kHits;
            dwMemory = uv.driver->MemAcc(1, bytes, &range, 1);
            uint32_t dwValue = 0;
            dwRegisters = uv.driver->RegAcc(1, 20, &dwValue);
            uv.driver->GoStep(1, 0, nullptr);
        }).join();
    };
    Go();
    EXPECT_EQ(dwMemory, 1u);
    EXPECT_EQ(dwRegisters, 1u);
    EXPECT_FALSE(uv.driver->bLinkLost);
    EXPECT_EQ(uv.driver->Features() & 3u, 3u);
}

TEST_F(DriverRunControl, GoUntilStopsAtTheTargetWithATemporaryBreakpoint) {
    GoUntil(kAddress_pairsecond);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairsecond);
    EXPECT_EQ(uv.TargetData(kHits), 2);
    const std::vector<BreakpointCommand> expected = {{kCode | kAddress_pairsecond, 0, 1},
                                                     {kCode | kAddress_pairsecond, 0, 0}};
    EXPECT_EQ(BreakpointCommands(uv.TakeLog()), expected);
    EXPECT_EQ(uv.driver->Slots()[0].dwAddress, debugger::BreakpointSlot::kFreeAddress);
}

TEST_F(DriverRunControl, GoUntilABreakpointsAddressStepsFirstAndSetsNoTemporaryBreakpoint) {
    uv.AddBreakpoint(kAddress_pairfirst);
    uv.TakeLog();
    GoUntil(kAddress_pairfirst);
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairfirst);
    // The user's breakpoint is set for the run; then the target takes one step.
    const auto control = std::find_if(log.begin(), log.end(), [](const sim::CommandRecord& r) {
        return r.Family() == 0xFD && r.Operation() == 0x00;
    });
    ASSERT_NE(control, log.end());
    EXPECT_TRUE(IsControl(*control, kStep));
    for (const BreakpointCommand& command : BreakpointCommands(log)) {
        EXPECT_EQ(command.nSlot, 0); // only the user's own slot
    }
    EXPECT_EQ(uv.emulator->Status().nBreakpoints, 0);
}

TEST_F(DriverRunControl, StepFiveSendsFiveStepsAndReadsThePcOnlyAfterwards) {
    EXPECT_EQ(uv.driver->GoStep(2, 5, nullptr), 0u);
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    size_t nSteps = 0;
    for (const sim::CommandRecord& record : log) {
        if (IsControl(record, kStep)) {
            ++nSteps;
        } else if (IsPcRead(record)) {
            EXPECT_EQ(nSteps, 5u) << "PC read between steps";
        }
    }
    EXPECT_EQ(nSteps, 5u);
    EXPECT_EQ(uv.dwHostPc, kCode | uv.emulator->Status().wPc);
    EXPECT_NE(uv.dwHostPc, kCode);
}

TEST_F(DriverRunControl, ConditionalBreakpointsRunBySingleStepsUntilAnExecutionBreakpoint) {
    uv.AddBreakpoint(kAddress_main, 1, 1); // conditional: evaluated by µVision, not the emulator
    uv.AddBreakpoint(kAddress_pairfirst);
    uv.TakeLog();
    Go();
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairfirst);
    EXPECT_EQ(CountControl(log, kRun), 0u);
    EXPECT_GT(CountControl(log, kStep), 10u);
    EXPECT_TRUE(BreakpointCommands(log).empty());
    int nWarnings = 0;
    for (const HostMessage& message : uv.host.messages) {
        nWarnings += message.szText == "Application does not run in real time because of "
                                       "conditional breakpoint(s) !\n";
    }
    EXPECT_EQ(nWarnings, 1);
}

// A breakpoint command that makes µVision step or go again runs on the run thread itself: the
// nested call is refused and the run in progress goes on.
TEST_F(DriverRunControl, AStepOrGoFromABreakpointCommandIsRefused) {
    agdi::BreakpointRecord& record = uv.AddBreakpoint(kAddress_tick, 1, 0, "g\n");
    std::vector<uint32_t> nested;
    UvSession::onCall = [&](const HostCall& call) {
        if (call.nCode != agdi::kCallbackCommand || call.szText != "g\n" || !nested.empty()) {
            return;
        }
        uint32_t dwTarget = kCode | kAddress_pairsecond;
        nested = {uv.driver->GoStep(4, 0, nullptr), uv.driver->GoStep(2, 1, nullptr),
                  uv.driver->GoStep(3, 0, &dwTarget)};
        EXPECT_TRUE(uv.driver->bRunning);
        EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u);
    };
    EXPECT_EQ(Go(), 0u);
    EXPECT_EQ(nested, (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    int nRefusals = 0;
    for (const HostMessage& message : uv.host.messages) {
        nRefusals += message.szText ==
                     "*** Error: The target is already running: a second run is refused.\n";
    }
    EXPECT_EQ(nRefusals, 3);
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_FALSE(uv.driver->bLinkLost);
    EXPECT_EQ(uv.driver->Features() & 3u, 3u);
    // The driver is whole: the next go stops at the breakpoint.
    UvSession::onCall = nullptr;
    record.szCommand = nullptr;
    EXPECT_EQ(Go(), 0u);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    EXPECT_EQ(uv.emulator->Status().nBreakpoints, 0);
}

TEST_F(DriverRunControl, AGoFromAnotherThreadDuringARunIsRefusedAtOnce) {
    uv.AddBreakpoint(kAddress_tick, 1, 0, "count\n");
    uint32_t dwSecond = 0xFF;
    UvSession::onCall = [&](const HostCall& call) {
        if (call.nCode != agdi::kCallbackCommand || dwSecond != 0xFF) {
            return;
        }
        std::thread([&] {
            dwSecond = uv.driver->GoStep(4, 0, nullptr);
            uv.driver->GoStep(1, 0, nullptr);
        }).join();
    };
    EXPECT_EQ(Go(), 0u);
    EXPECT_EQ(dwSecond, 1u);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    EXPECT_FALSE(uv.driver->bRunning);
}

// A transport failure during a run ends it, reports the lost link and answers the failure,
// whatever the kind of failure and however the run was started.
TEST_F(DriverRunControl, AFailedCommandDuringARunEndsItAndReportsTheLostLink) {
    const struct {
        const char* szName;
        sim::FaultKind kind;
        uint16_t wCode;
    } kCases[] = {
        {"vanish during a go with a command", sim::FaultKind::Vanish, 4},
        {"check condition during a go with a command", sim::FaultKind::ScsiStatus, 4},
        {"OS failure during a go with a command", sim::FaultKind::OsFailure, 4},
        {"short answer during a go with a command", sim::FaultKind::ShortAnswer, 4},
        {"vanish during a go-until", sim::FaultKind::Vanish, 3},
        {"check condition during a go-until", sim::FaultKind::ScsiStatus, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        UvSession session{true, RunsImage()};
        ASSERT_EQ(session.Start(), 0u);
        session.AddBreakpoint(kAddress_tick, 1, 0, "count\n");
        int nCommands = 0;
        UvSession::onCall = [&](const HostCall& call) {
            if (call.nCode != agdi::kCallbackCommand || call.szText != "count\n" ||
                ++nCommands > 1) {
                return;
            }
            if (c.kind == sim::FaultKind::Vanish) {
                session.emulator->Vanish();
                return;
            }
            // Every command from here on fails: the next one is the restart.
            for (uint32_t n = 1; n <= 4; ++n) {
                sim::Fault fault;
                fault.nCommand = uint32_t(session.emulator->Counters().nCommands + n);
                fault.kind = c.kind;
                session.emulator->AddFault(fault);
            }
        };
        uint32_t dwTarget = kCode | kAddress_pairsecond;
        EXPECT_EQ(session.driver->GoStep(c.wCode, 0, &dwTarget), 1u);
        UvSession::onCall = nullptr;
        EXPECT_EQ(nCommands, 1);
        EXPECT_TRUE(session.driver->bLinkLost);
        EXPECT_FALSE(session.driver->bRunning);
        EXPECT_FALSE(session.driver->bConnected);
        const std::vector<uintptr_t> params = session.host.Params();
        EXPECT_NE(std::find(params.begin(), params.end(), agdi::kMsgLinkLost), params.end());
        bool bTold = false;
        for (const HostMessage& message : session.host.messages) {
            bTold = bTold || message.szText == "*** Error: Commdev disconnected.\n";
        }
        EXPECT_TRUE(bTold);
        // Stop has nothing left to end.
        EXPECT_EQ(session.driver->GoStep(1, 0, nullptr), 0u);
    }
}

TEST_F(DriverRunControl, GoAndStepOnAVanishedEmulatorFailAndReportTheLostLink) {
    for (uint16_t wCode : {uint16_t(4), uint16_t(2), uint16_t(3)}) {
        SCOPED_TRACE(wCode);
        UvSession session{true, RunsImage()};
        ASSERT_EQ(session.Start(), 0u);
        session.emulator->Vanish();
        uint32_t dwTarget = kCode | kAddress_pairsecond;
        EXPECT_EQ(session.driver->GoStep(wCode, 1, &dwTarget), 1u);
        EXPECT_TRUE(session.driver->bLinkLost);
        const std::vector<uintptr_t> params = session.host.Params();
        EXPECT_NE(std::find(params.begin(), params.end(), agdi::kMsgLinkLost), params.end());
    }
}

// Go-until with a conditional breakpoint enabled single-steps, and still stops at its target.
TEST_F(DriverRunControl, GoUntilStopsAtItsTargetWhileAConditionalBreakpointIsEnabled) {
    uv.AddBreakpoint(kAddress_main, 1, 1);
    uv.TakeLog();
    // On a driver that misses the target the run would never end: stop it after a bound.
    int nRequests = 0;
    uv.onRequest = [&](const usb::ScsiRequest&) {
        if (++nRequests == 200000) {
            uv.driver->bStopRequest = true;
        }
    };
    EXPECT_EQ(GoUntil(kAddress_pairsecond), 0u);
    uv.onRequest = nullptr;
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairsecond);
    EXPECT_EQ(uv.TargetData(kHits), 2);
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    EXPECT_EQ(CountControl(log, kRun), 0u);
    EXPECT_TRUE(BreakpointCommands(log).empty());
}

// The go-until target is the driver's own: a user breakpoint enabled at its address during the
// run takes a slot of its own and keeps it; one disabled or killed there leaves the target set.
TEST_F(DriverRunControl, UserBreakpointsAtTheGoUntilTargetDuringTheRunKeepTheirOwnBookkeeping) {
    agdi::BreakpointRecord& tick = uv.AddBreakpoint(kAddress_tick, 1, 0, "enable\n");
    UvSession::onCall = [&](const HostCall& call) {
        if (call.nCode == agdi::kCallbackCommand && call.szText == "enable\n" &&
            uv.breakpoints.size() == 1) {
            uv.AddBreakpoint(kAddress_pairsecond);
        }
    };
    EXPECT_EQ(GoUntil(kAddress_pairsecond), 0u);
    UvSession::onCall = nullptr;
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairsecond);
    EXPECT_EQ(uv.driver->BpCount(), 2);
    tick.szCommand = nullptr;
    tick.dwFlags &= ~agdi::kBpEnabled;
    uint32_t dwTick = kCode | kAddress_tick;
    uv.driver->BpInfo(9, &dwTick);
    // The next go sets the user's breakpoint and stops there.
    EXPECT_EQ(Go(), 0u);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairsecond);
    EXPECT_EQ(uv.TargetData(kHits), 5);
    for (const HostMessage& message : uv.host.messages) {
        EXPECT_EQ(message.szText.find("does not exits in tbl"), std::string::npos);
    }
    EXPECT_EQ(uv.emulator->Status().nBreakpoints, 0);
}

TEST_F(DriverRunControl, KillingOrDisablingAtTheGoUntilTargetDuringTheRunLeavesTheTargetSet) {
    const struct {
        const char* szName;
        bool bEnabled;               // the user's breakpoint when the run starts
        std::vector<uint16_t> infos; // AG_BpInfo codes, in order
    } kCases[] = {{"kill", false, {10}},
                  {"enable, then disable", false, {8, 9}},
                  {"disable one set for the run", true, {9}},
                  {"kill one set for the run", true, {10}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        UvSession session{true, RunsImage()};
        ASSERT_EQ(session.Start(), 0u);
        session.AddBreakpoint(kAddress_pairsecond, 1, 0, nullptr, c.bEnabled);
        bool bDone = false;
        int nRequests = 0;
        std::thread window;
        session.onRequest = [&](const usb::ScsiRequest& request) {
            const bool bPoll = request.pBlock[0] == protocol::kFamilyControl &&
                               request.pBlock[1] == 0x03 &&
                               request.pBlock[protocol::kByteMode] == protocol::kStateRun;
            if (bPoll && !bDone) {
                bDone = true;
                // µVision's window thread, while the target runs towards the target address.
                // Taking an installed breakpoint out talks to the emulator, so the change waits
                // for this poll to end.
                window = std::thread([&] {
                    for (uint16_t wInfo : c.infos) {
                        uint32_t dwAddress = kCode | kAddress_pairsecond;
                        session.driver->BpInfo(wInfo, &dwAddress);
                    }
                });
            }
            // On a driver that lost the target the run would never end.
            if (++nRequests == 200000) {
                session.driver->bStopRequest = true;
            }
        };
        uint32_t dwTarget = kCode | kAddress_pairsecond;
        EXPECT_EQ(session.driver->GoStep(3, 0, &dwTarget), 0u);
        window.join();
        session.onRequest = nullptr;
        EXPECT_TRUE(bDone);
        EXPECT_EQ(session.dwHostPc, kCode | kAddress_pairsecond);
        EXPECT_EQ(session.driver->BpCount(), 0);
        EXPECT_EQ(session.emulator->Status().nBreakpoints, 0);
    }
}

// The go-until target ends the run even where the user's breakpoint there would let it go on.
TEST_F(DriverRunControl, GoUntilStopsAtItsTargetThoughABreakpointThereCountsPassesOrHasACommand) {
    const struct {
        const char* szName;
        uint32_t dwPassCount;
        const char* szCommand;
    } kCases[] = {{"pass count", 3, nullptr}, {"command", 1, "print hits\n"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        UvSession session{true, RunsImage()};
        ASSERT_EQ(session.Start(), 0u);
        session.AddBreakpoint(kAddress_pairsecond, c.dwPassCount, 0, c.szCommand);
        uint32_t dwTarget = kCode | kAddress_pairsecond;
        EXPECT_EQ(session.driver->GoStep(3, 0, &dwTarget), 0u);
        EXPECT_EQ(session.dwHostPc, kCode | kAddress_pairsecond);
        EXPECT_EQ(session.TargetData(kHits), 2);
        EXPECT_EQ(session.emulator->Status().nBreakpoints, 0);
    }
}

TEST_F(DriverRunControl, StopWhileNothingRunsAnswersOneAndDoesNotSwallowTheNextGo) {
    EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u);
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_FALSE(uv.driver->bStopRequest);
    EXPECT_EQ(CountControl(uv.TakeLog(), protocol::kControlHalt), 0u);
    uv.AddBreakpoint(kAddress_tick);
    Go();
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
}

TEST_F(DriverRunControl, RunsForgetTheHistoryAndTheCachedTargetData) {
    EXPECT_EQ(uv.driver->HistFunc(3, 0, 0), 10u);
    std::vector<uint8_t> bytes;
    uv.Read(0xF0000000 | kHits, bytes, 1);
    uv.AddBreakpoint(kAddress_pairsecond);
    Go();
    EXPECT_EQ(uv.driver->HistFunc(0, 3, 1), 0u);
    uv.Read(0xF0000000 | kHits, bytes, 1);
    EXPECT_EQ(bytes[0], 2); // tick() and the first half of pair() ran since the first read
}

} // namespace
} // namespace zorn::driver_test
