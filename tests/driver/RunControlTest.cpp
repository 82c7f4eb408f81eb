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
