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
    // Activating takes a slot; the emulator gets the breakpoints only for a run.
    EXPECT_TRUE(BreakpointCommands(uv.TakeLog()).empty());

    agdi::BreakpointRecord& fifth = uv.AddBreakpoint(kAddress_tick + 2);
    EXPECT_EQ(uv.host.boxes, std::vector<std::string>{kWarning});
    EXPECT_FALSE(fifth.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(Marks(kAddress_tick + 2), 0u);
    EXPECT_EQ(uv.driver->BpCount(), 4);
    EXPECT_EQ(SlotAddress(4), debugger::BreakpointSlot::kFreeAddress);
    EXPECT_TRUE(BreakpointCommands(uv.TakeLog()).empty());

    // The fifth slot is left for the target of a go-until. The run sets each breakpoint in its
    // own slot and takes them all out again.
    uint32_t dwTarget = kCode | (kAddress_tick + 2);
    uv.driver->GoStep(3, 0, &dwTarget);
    const std::vector<BreakpointCommand> commands = BreakpointCommands(uv.TakeLog());
    const std::vector<BreakpointCommand> expected = {
        {kCode | kAddress_tick, 0, 1},
        {kCode | kAddress_pairfirst, 1, 1},
        {kCode | kAddress_pairsecond, 2, 1},
        {kCode | kAddress_main, 3, 1},
        {dwTarget, 4, 1},
    };
    ASSERT_GE(commands.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), commands.begin()));
    EXPECT_EQ(uv.emulator->Status().nBreakpoints, 0);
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
    EXPECT_TRUE(BreakpointCommands(uv.TakeLog()).empty()); // nothing was in the emulator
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

TEST_F(DriverBreakpoints, KillAtAnAddressAndKillAllFreeTheExecutionBreakpoints) {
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
    // The enabled conditional breakpoint keeps its slot and its count; the disabled record
    // held none to give back.
    EXPECT_EQ(uv.driver->BpCount(), 1);
    EXPECT_EQ(SlotAddress(1), debugger::BreakpointSlot::kFreeAddress);
    EXPECT_EQ(SlotAddress(2), kCode | kAddress_pairsecond);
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

TEST_F(DriverBreakpoints, ARefusedBreakpointBeepsReportsTheRecordAndTheRunDoesNotStart) {
    uv.AddBreakpoint(kAddress_tick);
    uv.AddBreakpoint(kAddress_main);
    uv.TakeLog();
    // The second breakpoint's set command is refused.
    sim::Fault fault;
    fault.nCommand = uint32_t(uv.emulator->Counters().nCommands + 2);
    fault.kind = sim::FaultKind::ScsiStatus;
    uv.emulator->AddFault(fault);
    uv.driver->GoStep(4, 0, nullptr);
    EXPECT_EQ(uv.host.nBeeps, 1);
    char szExpected[80];
    std::snprintf(szExpected, sizeof szExpected, "*** Error: Set BP2 Address:0x%x invalid.\n\n",
                  kCode | kAddress_main);
    ASSERT_FALSE(uv.host.messages.empty());
    EXPECT_EQ(uv.host.messages.back().szText, szExpected);
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    EXPECT_EQ(CountControl(log, protocol::kControlRun), 0u);
    EXPECT_EQ(uv.emulator->Status().nBreakpoints, 0); // the first one came out again
    EXPECT_EQ(uv.emulator->Status().wPc, 0);
}

TEST_F(DriverBreakpoints, AnEnabledRecordWithoutASlotIsReportedAndTheRunDoesNotStart) {
    agdi::BreakpointRecord& record = uv.AddBreakpoint(kAddress_main, 1, 0, nullptr, false);
    record.dwFlags |= agdi::kBpEnabled; // enabled by µVision without AG_BpInfo
    uv.driver->GoStep(4, 0, nullptr);
    char szExpected[64];
    std::snprintf(szExpected, sizeof szExpected, "bp 0x%x does not exits in tbl\r\n",
                  kCode | kAddress_main);
    ASSERT_FALSE(uv.host.messages.empty());
    EXPECT_EQ(uv.host.messages.back().szText, szExpected);
    EXPECT_EQ(CountControl(uv.TakeLog(), protocol::kControlRun), 0u);
}

// An address is one user breakpoint: its records are enabled, marked and released together.
TEST_F(DriverBreakpoints, RecordsSharingAnAddressShareItsSlotAndMarks) {
    uv.AddBreakpoint(kAddress_tick);
    uv.AddBreakpoint(kAddress_pairfirst);
    uv.AddBreakpoint(kAddress_pairsecond);
    agdi::BreakpointRecord& first = uv.AddBreakpoint(kAddress_main);
    agdi::BreakpointRecord& second = uv.AddBreakpoint(kAddress_main);
    EXPECT_TRUE(uv.host.boxes.empty());
    EXPECT_TRUE(first.dwFlags & agdi::kBpEnabled);
    EXPECT_TRUE(second.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(Marks(kAddress_main), 0x0008u);
    EXPECT_EQ(uv.driver->BpCount(), 4);
    EXPECT_EQ(SlotAddress(3), kCode | kAddress_main);
    EXPECT_EQ(SlotAddress(4), debugger::BreakpointSlot::kFreeAddress);

    // µVision deletes one record: the other keeps the slot and the mark.
    uint32_t dwAddress = kCode | kAddress_main;
    uv.driver->BreakFunc(2, 0, &dwAddress, &second);
    EXPECT_EQ(Marks(kAddress_main), 0x0008u);
    EXPECT_EQ(SlotAddress(3), kCode | kAddress_main);
    EXPECT_EQ(uv.driver->BpCount(), 4);
    second.dwFlags |= agdi::kBpEnabled;

    // Disabling the address disables both and frees the one slot.
    uv.driver->BpInfo(9, &dwAddress);
    EXPECT_FALSE(first.dwFlags & agdi::kBpEnabled);
    EXPECT_FALSE(second.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(Marks(kAddress_main), 0x0040u);
    EXPECT_EQ(uv.driver->BpCount(), 3);
    EXPECT_EQ(SlotAddress(3), debugger::BreakpointSlot::kFreeAddress);

    // Enabling it again with four others active is refused as a whole.
    uv.AddBreakpoint(kAddress_tick + 2);
    EXPECT_EQ(uv.driver->BpInfo(8, &dwAddress), 0u);
    EXPECT_EQ(uv.host.boxes, std::vector<std::string>{kWarning});
    EXPECT_FALSE(first.dwFlags & agdi::kBpEnabled);
    EXPECT_FALSE(second.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(Marks(kAddress_main), 0x0040u);
    EXPECT_EQ(uv.driver->BpCount(), 4);
}

TEST_F(DriverBreakpoints, ARestartForgetsTheCountAndTheSlots) {
    std::vector<agdi::BreakpointRecord*> records;
    for (uint16_t wAddress :
         {kAddress_tick, kAddress_pairfirst, kAddress_pairsecond, kAddress_main}) {
        records.push_back(&uv.AddBreakpoint(wAddress));
    }
    uv.driver->Init(0x040C, nullptr);
    ASSERT_EQ(uv.Start(), 0u);
    EXPECT_EQ(uv.driver->BpCount(), 0);
    // µVision enables the two it keeps, then the user adds a third.
    for (agdi::BreakpointRecord* pRecord : {records[0], records[1]}) {
        uint32_t dwAddress = pRecord->dwAddress;
        uv.driver->BreakFunc(1, 0, &dwAddress, pRecord);
        uv.driver->BpInfo(11, &dwAddress);
    }
    records[2]->dwFlags &= ~agdi::kBpEnabled;
    records[3]->dwFlags &= ~agdi::kBpEnabled;
    agdi::BreakpointRecord& third = uv.AddBreakpoint(kAddress_tick + 2);
    EXPECT_TRUE(uv.host.boxes.empty());
    EXPECT_TRUE(third.dwFlags & agdi::kBpEnabled);
    EXPECT_EQ(uv.driver->BpCount(), 3);
    EXPECT_EQ(SlotAddress(2), kCode | (kAddress_tick + 2));
}

} // namespace
} // namespace zorn::driver_test
