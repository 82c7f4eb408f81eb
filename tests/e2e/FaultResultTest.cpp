// Faults of the emulator reach the driver as its result codes: 1 with the OS error kept, 4 with
// the packed sense kept, 17 once the emulator has vanished and discovery no longer finds it,
// 0x2002 for a data-in phase that arrived short.

#include "SimSession.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zorn::sim::e2e {
namespace {

// Each test starts from a session that has already enumerated and selected the emulator, so a
// fault set here meets the first command the driver itself sends.
class FaultResults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.Connect()); }
    // Faults are keyed by command number: with nCommands at 4 this returns 5, the next command to
    // go out. Call it just before the driver call the fault is meant for, because every command
    // sent in between moves the count.
    uint32_t NextCommand() { return uint32_t(session.emulator->Counters().nCommands + 1); }
    SimSession session;
};

// With only an OS error set, every try fails: the read gives 1 after three tries, and the device
// manager keeps 1117 as the selected device's last OS error.
TEST_F(FaultResults, OsFailureOnEveryTryGivesOne) {
    Fault fault;
    fault.nCommand = NextCommand();
    fault.dwOsError = 1117;
    session.emulator->AddFault(fault);
    uint8_t nValue = 0;
    EXPECT_EQ(session.comm->ReadIdByte(0, nValue), 1);
    uint32_t dwError = 0;
    ASSERT_EQ(session.comm->DeviceManager().GetLastOsErrorSelected(dwError), 0);
    EXPECT_EQ(dwError, 1117u);
    EXPECT_EQ(session.emulator->Log().back().nTries, 3u);
}

// Two failed tries out of the three the driver makes still end in success, and the value read is
// the byte the emulator holds at index 0.
TEST_F(FaultResults, FailedFirstTryIsRetriedToSuccess) {
    Fault fault;
    fault.nCommand = NextCommand();
    fault.nFailedTries = 2;
    session.emulator->AddFault(fault);
    uint8_t nValue = 0;
    EXPECT_EQ(session.comm->ReadIdByte(0, nValue), 0);
    EXPECT_EQ(nValue, 0x40);
    EXPECT_EQ(session.emulator->Log().back().nTries, 3u);
}

// The sense is packed as key, ASC and ASCQ from the high byte to the low one: 0x04, 0x44 and 0x01
// give 0x044401.
TEST_F(FaultResults, ScsiStatusGivesFourWithPackedSense) {
    Fault fault;
    fault.nCommand = NextCommand();
    fault.kind = FaultKind::ScsiStatus;
    fault.nSenseKey = 0x04;
    fault.nAsc = 0x44;
    fault.nAscq = 0x01;
    session.emulator->AddFault(fault);
    EXPECT_EQ(session.comm->EraseFlash(), 4);
    uint32_t dwSense = 0;
    ASSERT_EQ(session.comm->DeviceManager().GetLastSenseSelected(dwSense), 0);
    EXPECT_EQ(dwSense, 0x044401u);
    EXPECT_EQ(session.emulator->Log().back().nTries, 1u); // a SCSI status is not retried
}

// No fault is set here: the emulator rejects the command itself, and the same packing gives key
// 0x05, ASC 0x20 and ASCQ 0x00.
TEST_F(FaultResults, UnknownCommandGivesFourWithIllegalRequest) {
    EXPECT_EQ(session.comm->SendRawCommand("FD 77 00 00"), 4);
    uint32_t dwSense = 0;
    ASSERT_EQ(session.comm->DeviceManager().GetLastSenseSelected(dwSense), 0);
    EXPECT_EQ(dwSense, 0x052000u);
}

// The command that meets the vanish fails with 1 on the stale handle. Enumeration itself still
// succeeds but finds nothing, and from then on the driver answers 17.
TEST_F(FaultResults, VanishedEmulatorGivesSeventeenAfterTheNextSearch) {
    Fault fault;
    fault.nCommand = NextCommand();
    fault.kind = FaultKind::Vanish;
    session.emulator->AddFault(fault);
    EXPECT_EQ(session.comm->ControlTarget(protocol::kControlHalt), 1);
    EXPECT_TRUE(session.comm->DeviceManager().Enumerate());
    EXPECT_EQ(session.comm->DeviceManager().GetCount(), 0);
    EXPECT_EQ(session.comm->ControlTarget(protocol::kControlHalt), 17);
}

// The corruption flips every bit of the first byte only (0x12 becomes 0xED) while the transfer
// still reports 0, so the driver receives it as ordinary data.
TEST_F(FaultResults, CorruptedReadBackArrivesAsData) {
    ASSERT_EQ(session.WriteCode(0, {0x12, 0x34}), 0);
    Fault fault;
    fault.nCommand = NextCommand();
    fault.kind = FaultKind::CorruptReadBack;
    session.emulator->AddFault(fault);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(session.ReadMemory(protocol::kSpaceCode, 0, 2, bytes), 0);
    EXPECT_EQ(bytes[0], 0x12 ^ 0xFF);
    EXPECT_EQ(bytes[1], 0x34);
}

// Each case lets the emulator send nAnswerBytes, fewer than the command asks for. The call must
// return kResultShortAnswer and leave its output at the value set before the call, which shows the
// partial answer was not copied in.
TEST_F(FaultResults, ShortAnswersAreFailuresNotData) {
    ASSERT_EQ(session.WriteCode(0, {0x12, 0x34}), 0);
    const struct {
        const char* szName;
        uint32_t nAnswerBytes;
        std::function<int32_t()> send;
    } cases[] = {
        {"pc", 1,
         [&] {
             uint16_t w = 0xBEEF;
             const int32_t n = session.comm->ReadState(protocol::kStateProgramCounter, w);
             EXPECT_EQ(w, 0xBEEF);
             return n;
         }},
        {"run state", 0,
         [&] {
             uint16_t w = 0xBEEF;
             return session.comm->ReadState(protocol::kStateRun, w);
         }},
        {"identity byte", 0,
         [&] {
             uint8_t n8 = 0x5A;
             const int32_t n = session.comm->ReadIdByte(0, n8);
             EXPECT_EQ(n8, 0x5A);
             return n;
         }},
        {"code", 1,
         [&] {
             uint8_t bytes[2] = {0x77, 0x77};
             session.comm->SetMemorySpace(protocol::kSpaceCode);
             const int32_t n = session.comm->ReadMemory(0xFF000000, bytes, sizeof bytes);
             EXPECT_EQ(bytes[0], 0x77);
             return n;
         }},
    };
    // NextCommand is read again for each case because the previous case's command has already
    // advanced the counter.
    for (const auto& c : cases) {
        Fault fault;
        fault.nCommand = NextCommand();
        fault.kind = FaultKind::ShortAnswer;
        fault.nAnswerBytes = c.nAnswerBytes;
        session.emulator->AddFault(fault);
        EXPECT_EQ(c.send(), protocol::kResultShortAnswer) << c.szName;
    }
}

// The halt command itself reports success, but the run state never shows halted within five polls.
TEST_F(FaultResults, NeverHaltedKeepsTheRunGoing) {
    session.emulator->SetNeverHalted(true);
    ASSERT_EQ(session.comm->ControlTarget(protocol::kControlHalt), 0);
    EXPECT_FALSE(session.WaitHalted(5));
}

} // namespace
} // namespace zorn::sim::e2e
