// Halt, run, single step and a hardware breakpoint on a real sdcc-built program.

#include "SimSession.hpp"
#include "TickerProgram.hpp"

#include <gtest/gtest.h>

namespace zorn::sim::e2e {
namespace {

constexpr uint16_t kTicks = 0x0200; // xdata counter of the program

class TargetRunControl : public ::testing::Test {
protected:
    void SetUp() override {
        std::string szError;
        ASSERT_TRUE(session.emulator->LoadProgram(TickerImage(), szError)) << szError;
        ASSERT_TRUE(session.Connect());
    }
    uint16_t Pc() {
        uint16_t wPc = 0;
        EXPECT_EQ(session.comm->ReadState(protocol::kStateProgramCounter, wPc), 0);
        return wPc;
    }
    uint8_t Ticks() {
        uint8_t nTicks = 0;
        EXPECT_EQ(session.comm->ReadByteAt(kTicks, nTicks), 0);
        return nTicks;
    }
    SimSession session;
};

TEST_F(TargetRunControl, BreakpointStopsAtTheFunctionEveryCall) {
    ASSERT_EQ(session.comm->SetBreakpoint(kAddress_tick, 0, 1), 0);
    ASSERT_EQ(session.comm->ControlTarget(protocol::kControlRun), 0);
    ASSERT_TRUE(session.WaitHalted(50));
    EXPECT_EQ(Pc(), kAddress_tick);
    EXPECT_EQ(Ticks(), 0); // stopped before the increment ran
    // Running on from the breakpoint executes it and stops at the next call.
    ASSERT_EQ(session.comm->ControlTarget(protocol::kControlRun), 0);
    ASSERT_TRUE(session.WaitHalted(50));
    EXPECT_EQ(Pc(), kAddress_tick);
    EXPECT_EQ(Ticks(), 1);
}

TEST_F(TargetRunControl, StepExecutesOneInstruction) {
    ASSERT_EQ(Pc(), 0);
    ASSERT_EQ(session.comm->ControlTarget(protocol::kControlStep), 0);
    EXPECT_NE(Pc(), 0);
}

TEST_F(TargetRunControl, HaltStopsAFreeRun) {
    ASSERT_EQ(session.comm->ControlTarget(protocol::kControlRun), 0);
    EXPECT_FALSE(session.WaitHalted(20));
    ASSERT_EQ(session.comm->ControlTarget(protocol::kControlHalt), 0);
    EXPECT_TRUE(session.WaitHalted(1));
    EXPECT_GT(Ticks(), 0);
}

TEST_F(TargetRunControl, RunTargetReturnsAtTheBreakpoint) {
    ASSERT_EQ(session.comm->SetBreakpoint(kAddress_tick, 0, 1), 0);
    EXPECT_EQ(session.comm->RunTarget(), 0);
    EXPECT_EQ(Pc(), kAddress_tick);
}

TEST_F(TargetRunControl, RunTargetWithAStopAlreadyRequestedLeavesTheTargetHalted) {
    // The stop's halt went out before the run command: the run halts the target itself.
    const std::atomic<bool> bStop{true};
    EXPECT_EQ(session.comm->RunTarget(&bStop), 0);
    EXPECT_FALSE(session.emulator->Status().bRunning);
}

TEST_F(TargetRunControl, RunTargetGivesUpAfterAStopWhenTheHaltNeverShows) {
    session.emulator->SetNeverHalted(true);
    const std::atomic<bool> bStop{true};
    EXPECT_EQ(session.comm->RunTarget(&bStop), protocol::kResultStillRunning);
}

} // namespace
} // namespace zorn::sim::e2e
