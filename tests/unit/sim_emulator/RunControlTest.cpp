// Halt, run, step and the five breakpoint slots, on a core whose every instruction moves the PC
// on by one.

#include "FakeCpu.hpp"

#include <gtest/gtest.h>

namespace zorn::sim::test {
namespace {

class RunControlTest : public ::testing::Test {
protected:
    RunControlTest() {
        EmulatorConfig config;
        config.pacing.mode = Pacing::Mode::Budget;
        config.pacing.nBudget = 100;
        emulator = std::make_unique<VirtualEmulator>(config, FakeCpuFactory());
    }

    uint16_t Word(const Exchange& exchange) {
        EXPECT_EQ(exchange.reply.nScsiStatus, kStatusGood);
        return uint16_t(exchange.data[0] | exchange.data[1] << 8);
    }
    uint16_t Poll() { return Word(SendIn(*emulator, "FD 03 00 00 00 00 00 01", 2)); }
    uint16_t Pc() { return Word(SendIn(*emulator, "FD 03 00 00 00 00 00 00", 2)); }
    void Control(const char* szBlock) {
        EXPECT_EQ(Send(*emulator, szBlock, true, {}).reply.nScsiStatus, kStatusGood);
    }

    std::unique_ptr<VirtualEmulator> emulator;
};

constexpr const char* kHalt = "FD 00 00 00 00 00 00 01";
constexpr const char* kRun = "FD 00 00 00 00 00 00 02";
constexpr const char* kStep = "FD 00 00 00 00 00 00 04";

TEST_F(RunControlTest, HaltedStateIsReportedInBitsThreeAndFour) {
    EXPECT_EQ(Poll() & 0x18, 0x10);
    Control(kRun);
    EXPECT_NE(Poll() & 0x18, 0x10);
    Control(kHalt);
    EXPECT_EQ(Poll() & 0x18, 0x10);
}

TEST_F(RunControlTest, EachPollRunsTheBudget) {
    Control(kRun);
    Poll();
    EXPECT_EQ(Pc(), 100);
    Poll();
    EXPECT_EQ(Pc(), 200);
    Control(kHalt);
    Poll();
    EXPECT_EQ(Pc(), 200);
}

TEST_F(RunControlTest, BreakpointStopsBeforeItsInstruction) {
    Control("FD 01 00 00 00 2A 00 01 03"); // slot 3 at 0x002A
    Control(kRun);
    EXPECT_EQ(Poll() & 0x18, 0x10);
    EXPECT_EQ(Pc(), 0x2A);
}

TEST_F(RunControlTest, RunFromABreakpointMovesOn) {
    Control("FD 01 00 00 00 05 00 01 00");
    Control(kRun);
    Poll();
    ASSERT_EQ(Pc(), 5);
    Control(kRun); // the instruction at 5 is not checked again
    EXPECT_NE(Poll() & 0x18, 0x10);
    EXPECT_EQ(Pc(), 105);
}

TEST_F(RunControlTest, StepIgnoresBreakpointsAndClearedSlotsNoLongerStop) {
    Control("FD 01 00 00 00 01 00 01 04");
    Control(kStep);
    EXPECT_EQ(Pc(), 1);
    Control(kStep);
    EXPECT_EQ(Pc(), 2);
    Control("FD 01 00 00 00 50 00 01 01");
    Control("FD 01 00 00 00 50 00 00 01"); // cleared
    Control("FD 01 00 00 00 00 00 02 04"); // the download's action 2 frees slot 4 as well
    Control(kRun);
    Poll();
    EXPECT_EQ(Pc(), 102);
}

TEST_F(RunControlTest, BadSlotModeOrActionIsRefused) {
    EXPECT_EQ(Send(*emulator, "FD 01 00 00 00 05 00 01 05", true, {}).reply.sense[12],
              kAscInvalidField);
    EXPECT_EQ(Send(*emulator, "FD 01 00 00 00 05 00 03 00", true, {}).reply.sense[12],
              kAscInvalidField);
    EXPECT_EQ(Send(*emulator, "FD 00 00 00 00 00 00 03", true, {}).reply.sense[12],
              kAscInvalidField);
}

TEST_F(RunControlTest, BringUpAndDownloadModesStopTheTarget) {
    Control(kRun);
    Control("FD 00 00 00 00 00 00 06");
    EXPECT_EQ(Poll() & 0x18, 0x10);
    Control(kRun);
    Control("FD 00 00 00 00 00 00 07");
    EXPECT_EQ(Poll() & 0x18, 0x10);
}

} // namespace
} // namespace zorn::sim::test
