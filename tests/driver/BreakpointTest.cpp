// Breakpoints as µVision sets, enables, disables and kills them: the attribute marks, the count
// of user breakpoints, the five hardware slots and what reaches the emulator.

#include "RunsProgram.hpp"
#include "UvHarness.hpp"

#include <gtest/gtest.h>

namespace zorn::driver_test {
namespace {

constexpr uint32_t kCode = 0xFF000000;
constexpr const char* kWarning = "BP Warning|Break point number over than 4, please check...";

class DriverBreakpoints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(uv.Start(), 0u);
        uv.TakeLog();
    }
    uint32_t Marks(uint16_t wAddress) {
        uint32_t dwAddress = kCode | wAddress;
        return uv.driver->BpInfo(1, &dwAddress);
    }
    uint32_t SlotAddress(int nSlot) { return uv.driver->Slots()[size_t(nSlot)].dwAddress; }

    UvSession uv{true, RunsImage()};
};

TEST_F(DriverBreakpoints, FourFillSlotsZeroToThreeAndAFifthIsRefusedWithTheWarning) {
    const uint16_t addresses[] = {kAddress_tick, kAddress_pairfirst, kAddress_pairsecond,
                                  kAddress_main};
    for (uint16_t wAddress : addresses) {
        uv.AddBreakpoint(wAddress);
    }
    EXPECT_EQ(uv.driver->BpCount(), 4);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(SlotAddress(n), kCode | addresses[n]);
        EXPECT_EQ(uv.driver->Slots()[size_t(n)].nSlot, n);
        EXPECT_EQ(Marks(addresses[n]), 0x0008u);
    }
    // Each activation puts the new one into the emulator at once, in its own slot.
    const std::vector<BreakpointCommand> expected = {
        {kCode | kAddress_tick, 0, 1},
        {kCode | kAddress_pairfirst, 1, 1},
        {kCode | kAddress_pairsecond, 2, 1},
        {kCode | kAddress_main, 3, 1},
    };
    EXPECT_EQ(BreakpointCommands(uv.TakeLog()), expected);

    agdi::BreakpointRecord& fifth = uv.AddBreakpoint(kAddress_tick + 2);
    EXPECT_EQ(uv.host.boxes, std::vector<std::string>{kWarning});
    EXPECT_FALSE(fifth.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(Marks(kAddress_tick + 2), 0u);
    EXPECT_EQ(uv.driver->BpCount(), 4);
    EXPECT_EQ(SlotAddress(4), debugger::BreakpointSlot::kFreeAddress);
    EXPECT_TRUE(BreakpointCommands(uv.TakeLog()).empty());

    // The fifth slot is left for the target of a go-until.
    uint32_t dwTarget = kCode | (kAddress_tick + 2);
    uv.driver->GoStep(3, 0, &dwTarget);
    const std::vector<BreakpointCommand> commands = BreakpointCommands(uv.TakeLog());
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.front(), (BreakpointCommand{dwTarget, 4, 1}));
}

TEST_F(DriverBreakpoints, InfoWithoutAnAttributeWordAnswersNoAttribute) {
    uint32_t dwAddress = 0xFF00C000; // bit 15 set: outside the shadow's code page
    for (uint32_t nCode : {1u, 2u, 8u, 11u}) {
        EXPECT_EQ(uv.driver->BpInfo(nCode, &dwAddress), 0x80000000u) << nCode;
    }
}

TEST_F(DriverBreakpoints, DemoteAllCountsEveryEnabledBreakpointButDemotesOnlyActiveOnes) {
    uv.AddBreakpoint(kAddress_tick);
    // Enabled by µVision after it was marked inactive: enabled but never activated.
    agdi::BreakpointRecord& late = uv.AddBreakpoint(kAddress_main, 1, 0, nullptr, false);
    late.dwFlags |= agdi::kBpEnabled;
    uv.TakeLog();

    uint32_t dwIgnored = 0;
    EXPECT_EQ(uv.driver->BpInfo(5, &dwIgnored), 2u);
    EXPECT_EQ(Marks(kAddress_tick), 0x0040u);
    EXPECT_EQ(Marks(kAddress_main), 0x0040u);
    EXPECT_EQ(uv.driver->BpCount(), 0);
    EXPECT_EQ(SlotAddress(0), debugger::BreakpointSlot::kFreeAddress);
    const std::vector<BreakpointCommand> expected = {{kCode | kAddress_tick, 0, 0}};
    EXPECT_EQ(BreakpointCommands(uv.TakeLog()), expected);
}

TEST_F(DriverBreakpoints, DisableEnableAndKillKeepCountSlotsAndMarksInStep) {
    agdi::BreakpointRecord& record = uv.AddBreakpoint(kAddress_tick);
    uint32_t dwAddress = record.dwAddress;

    uv.driver->BpInfo(9, &dwAddress); // disable
    EXPECT_EQ(Marks(kAddress_tick), 0x0040u);
    EXPECT_FALSE(record.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(uv.driver->BpCount(), 0);

    uv.driver->BpInfo(8, &dwAddress); // enable again
    EXPECT_EQ(Marks(kAddress_tick), 0x0008u);
    EXPECT_TRUE(record.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(uv.driver->BpCount(), 1);
    EXPECT_EQ(SlotAddress(0), dwAddress);

    EXPECT_EQ(uv.driver->BreakFunc(2, 0, &dwAddress, &record), &record); // kill
    EXPECT_EQ(Marks(kAddress_tick), 0u);
    EXPECT_EQ(uv.driver->BpCount(), 0);
    EXPECT_EQ(SlotAddress(0), debugger::BreakpointSlot::kFreeAddress);
}

TEST_F(DriverBreakpoints, KillAtAnAddressAndKillAllFreeEverything) {
    agdi::BreakpointRecord& first = uv.AddBreakpoint(kAddress_tick);
    agdi::BreakpointRecord& second = uv.AddBreakpoint(kAddress_main);
    agdi::BreakpointRecord& off = uv.AddBreakpoint(kAddress_pairfirst, 1, 0, nullptr, false);
    uv.AddBreakpoint(kAddress_pairsecond, 1, 1); // conditional: not an execution breakpoint
    EXPECT_EQ(uv.driver->BpCount(), 3);

    uint32_t dwAddress = first.dwAddress;
    EXPECT_EQ(uv.driver->BpInfo(10, &dwAddress), 0u);
    EXPECT_EQ(Marks(kAddress_tick), 0u);
    EXPECT_FALSE(first.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(uv.driver->BpCount(), 2);

    uint32_t dwIgnored = 0;
    EXPECT_EQ(uv.driver->BpInfo(6, &dwIgnored), 3u); // the three execution records
    for (const agdi::BreakpointRecord* pRecord : {&first, &second, &off}) {
        EXPECT_FALSE(pRecord->dwFlags & agdi::kBpEnabled);
    }
    EXPECT_EQ(Marks(kAddress_main), 0u);
    EXPECT_EQ(Marks(kAddress_pairfirst), 0u);
    EXPECT_EQ(uv.driver->BpCount(), 0);
    EXPECT_EQ(SlotAddress(1), debugger::BreakpointSlot::kFreeAddress);
}

TEST_F(DriverBreakpoints, ConditionalBreakpointsKeepTheEmulatorFree) {
    uv.AddBreakpoint(kAddress_main, 1, 1); // a conditional kind
    uv.AddBreakpoint(kAddress_tick);
    EXPECT_EQ(uv.driver->BpCount(), 2);
    EXPECT_TRUE(BreakpointCommands(uv.TakeLog()).empty());
}

TEST_F(DriverBreakpoints, BreakFuncCodeFiveRefusesOnlyTheSecondConditionalKind) {
    for (uint32_t dwKind : {0u, 1u, 2u}) {
        agdi::BreakpointRecord record{};
        record.dwFlags = dwKind;
        uint32_t dwAddress = 0;
        EXPECT_EQ(uv.driver->BreakFunc(5, 0, &dwAddress, &record), dwKind == 2 ? nullptr : &record)
            << dwKind;
    }
}

TEST_F(DriverBreakpoints, ARefusedBreakpointBeepsAndReportsTheRecord) {
    sim::Fault fault;
    fault.nCommand = uint32_t(uv.emulator->Counters().nCommands + 1);
    fault.kind = sim::FaultKind::ScsiStatus;
    uv.emulator->AddFault(fault);
    uv.AddBreakpoint(kAddress_tick);
    EXPECT_EQ(uv.host.nBeeps, 1);
    char szExpected[80];
    std::snprintf(szExpected, sizeof szExpected, "*** Error: Set BP1 Address:0x%x invalid.\n\n",
                  kCode | kAddress_tick);
    ASSERT_FALSE(uv.host.messages.empty());
    EXPECT_EQ(uv.host.messages.back().szText, szExpected);
}

} // namespace
} // namespace zorn::driver_test
