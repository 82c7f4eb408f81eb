// Halt, run, step and the five breakpoint slots, on a core whose every instruction moves the PC
// on by one.

#include "FakeCpu.hpp"
#include "HostServices.hpp"

#include <gtest/gtest.h>

namespace zorn::sim::test {
namespace {

// A budget of 100 lets each poll run exactly 100 one-cycle instructions of the fake core, so the
// PC values the tests expect are exact.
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
        // The word is little-endian: data[0] is the low byte.
        return uint16_t(exchange.data[0] | exchange.data[1] << 8);
    }
    // Poll and Pc differ only in the last block byte. Only Poll runs the target, as
    // EachPollRunsTheBudget shows.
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

// A new emulator starts halted, which shows as 0x10 in bits 3-4.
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
    // The run command executes nothing by itself. Each poll runs the budget: 0 to 100, then 100 to
    // 200. After the halt, a poll adds nothing.
    EXPECT_EQ(Pc(), 100);
    Poll();
    EXPECT_EQ(Pc(), 200);
    Control(kHalt);
    Poll();
    EXPECT_EQ(Pc(), 200);
}

TEST_F(RunControlTest, BreakpointStopsBeforeItsInstruction) {
    // Bytes 4-5 carry the address big-endian, byte 7 sets the slot and byte 8 picks it. The run
    // stops after 42 steps, still inside the budget of 100.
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
    // The run starts at 5 and skips the check there. No other breakpoint lies ahead, so the full
    // budget gives 105.
    Control(kRun); // the instruction at 5 is not checked again
    EXPECT_NE(Poll() & 0x18, 0x10);
    EXPECT_EQ(Pc(), 105);
}

TEST_F(RunControlTest, StepIgnoresBreakpointsAndClearedSlotsNoLongerStop) {
    // Slot 4 is set at PC 1, yet the steps go from 0 to 1 and then from 1 to 2.
    Control("FD 01 00 00 00 01 00 01 04");
    Control(kStep);
    EXPECT_EQ(Pc(), 1);
    Control(kStep);
    EXPECT_EQ(Pc(), 2);
    Control("FD 01 00 00 00 50 00 01 01");
    Control("FD 01 00 00 00 50 00 00 01"); // cleared
    // With the slot at 0x50 (80) cleared and slot 4 freed, a run from 2 takes its whole budget to
    // 102 without stopping.
    Control("FD 01 00 00 00 00 00 02 04"); // the download's action 2 frees slot 4 as well
    Control(kRun);
    Poll();
    EXPECT_EQ(Pc(), 102);
}

TEST_F(RunControlTest, BadSlotModeOrActionIsRefused) {
    // Slot 5 lies outside the five slots 0-4. Action 3 and mode 3 are also refused, and sense byte
    // 12 carries the ASC.
    EXPECT_EQ(Send(*emulator, "FD 01 00 00 00 05 00 01 05", true, {}).reply.sense[12],
              kAscInvalidField);
    EXPECT_EQ(Send(*emulator, "FD 01 00 00 00 05 00 03 00", true, {}).reply.sense[12],
              kAscInvalidField);
    EXPECT_EQ(Send(*emulator, "FD 00 00 00 00 00 00 03", true, {}).reply.sense[12],
              kAscInvalidField);
}

// Modes 6 and 7 each leave the target halted even after a run.
TEST_F(RunControlTest, BringUpAndDownloadModesStopTheTarget) {
    Control(kRun);
    Control("FD 00 00 00 00 00 00 06");
    EXPECT_EQ(Poll() & 0x18, 0x10);
    Control(kRun);
    Control("FD 00 00 00 00 00 00 07");
    EXPECT_EQ(Poll() & 0x18, 0x10);
}

// Pacing by wall-clock time: a host whose monotonic clock the test moves, and a core whose
// every instruction takes one machine cycle, so the PC counts the cycles run.
class ManualClock final : public platform::HostServices {
public:
    // Returns at once, so pacing tests never wait on real time.
    void Sleep(uint32_t) override {}
    void DebugOutput(const char*) override {}
    uint64_t MonotonicMicroseconds() override { return nNow; }
    // The clock starts above zero. Tests only move it forward.
    uint64_t nNow = 5'000'000;
};

struct PacingCase {
    const char* name;
    Pacing pacing;
    uint64_t nAfterMicroseconds; // clock moved between the run command and the poll
    uint16_t wExpectedPc;
};

// Default pacing gives one cycle per microsecond, so 1500 µs means 1500 cycles. A field of
// 2,000,000 doubles that to 3000. A late poll is capped at 100 ms, which is 100,000 cycles; the PC
// is 16 bits, so it reads 100000 & 0xFFFF. Max mode runs a fixed count with no time passed.
const PacingCase kPacingCases[] = {
    {"chip_speed_one_cycle_a_microsecond", {}, 1500, 1500},
    {"clock_of_24_mhz", {Pacing::Mode::RealTime, 2'000'000, 0}, 1500, 3000},
    {"no_time_no_progress", {}, 0, 0},
    {"late_poll_catches_up_at_most_100_ms", {}, 10'000'000, 100'000 & 0xFFFF},
    {"max_runs_a_fixed_share_whatever_the_time",
     {Pacing::Mode::Max, 0, 0},
     0,
     Pacing::kMaxCyclesPerPoll & 0xFFFF},
};

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTest, APollRunsTheCyclesDueSinceTheLast) {
    const PacingCase& c = GetParam();
    ManualClock clock;
    platform::ScopedHost host(clock);
    EmulatorConfig config;
    config.pacing = c.pacing;
    VirtualEmulator emulator(config, FakeCpuFactory());
    // The run command fixes the starting time. The following poll runs the cycles due since then,
    // and the last read only fetches the PC.
    Send(emulator, kRun, true, {});
    clock.nNow += c.nAfterMicroseconds;
    SendIn(emulator, "FD 03 00 00 00 00 00 01", 2);
    const Exchange pc = SendIn(emulator, "FD 03 00 00 00 00 00 00", 2);
    EXPECT_EQ(uint16_t(pc.data[0] | pc.data[1] << 8), c.wExpectedPc);
}

INSTANTIATE_TEST_SUITE_P(Modes, PacingTest, ::testing::ValuesIn(kPacingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pacing, FractionsOfACycleCarryOverToTheNextPoll) {
    ManualClock clock;
    platform::ScopedHost host(clock);
    EmulatorConfig config;
    // At 0.3 cycles per microsecond, a single poll one microsecond apart is due less than a whole
    // cycle.
    config.pacing = {Pacing::Mode::RealTime, 300'000, 0}; // 0.3 cycles a microsecond
    VirtualEmulator emulator(config, FakeCpuFactory());
    Send(emulator, kRun, true, {});
    for (int n = 0; n < 10; ++n) {
        clock.nNow += 1;
        SendIn(emulator, "FD 03 00 00 00 00 00 01", 2);
    }
    const Exchange pc = SendIn(emulator, "FD 03 00 00 00 00 00 00", 2);
    EXPECT_EQ(pc.data[0], 3); // ten polls a microsecond apart: three cycles, not zero
}

} // namespace
} // namespace zorn::sim::test
