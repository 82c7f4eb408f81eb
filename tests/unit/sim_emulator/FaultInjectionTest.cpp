// Faults arranged by tests, and the log that records what reached the emulator.

#include "FakeCpu.hpp"

#include <gtest/gtest.h>

namespace zorn::sim::test {
namespace {

// Used throughout as an ordinary command. The tests only check whether it was answered.
constexpr const char* kQuery = "F0 01";

class FaultInjection : public ::testing::Test {
protected:
    // Each test builds a fresh emulator with the fake core, so faults and logs do not carry over
    // between tests.
    VirtualEmulator emulator{EmulatorConfig{}, FakeCpuFactory()};
};

TEST_F(FaultInjection, OsFailureFailsEveryTryOfTheNthCommand) {
    Fault fault;
    fault.nCommand = 2;
    fault.dwOsError = 1117;
    emulator.AddFault(fault);
    // Command 1 is answered, because the fault is set on command 2.
    EXPECT_TRUE(SendIn(emulator, kQuery, 1).reply.bAnswered);
    // A failed try does not move on to a new command. These three sends are therefore three tries
    // of command 2, and each one fails with the same OS error.
    for (int nTry = 0; nTry < 3; ++nTry) {
        const EmuReply reply = SendIn(emulator, kQuery, 1).reply;
        EXPECT_FALSE(reply.bAnswered);
        EXPECT_EQ(reply.dwOsError, 1117u);
    }
    const std::vector<CommandRecord> log = emulator.Log();
    ASSERT_EQ(log.size(), 2u); // the retries are tries of the second command
    EXPECT_EQ(log[1].nTries, 3u);
    // Four tries in all: one for command 1 and three for command 2.
    EXPECT_EQ(emulator.Counters().nTries, 4u);
    // A differently-built block sent after those tries is answered.
    EXPECT_TRUE(SendIn(emulator, "FD 03 00 00 00 00 00 00", 2).reply.bAnswered);
}

TEST_F(FaultInjection, OsFailureOfTheFirstTryOnlyLetsTheRetrySucceed) {
    Fault fault;
    fault.nCommand = 1;
    // Only the first try fails. The retry succeeds and is logged as a second try of the same
    // command.
    fault.nFailedTries = 1;
    emulator.AddFault(fault);
    EXPECT_FALSE(SendIn(emulator, kQuery, 1).reply.bAnswered);
    EXPECT_TRUE(SendIn(emulator, kQuery, 1).reply.bAnswered);
    EXPECT_EQ(emulator.Log()[0].nTries, 2u);
}

TEST_F(FaultInjection, ScsiStatusWithGivenSense) {
    Fault fault;
    fault.nCommand = 1;
    fault.kind = FaultKind::ScsiStatus;
    fault.nSenseKey = 0x03;
    fault.nAsc = 0x11;
    fault.nAscq = 0x04;
    emulator.AddFault(fault);
    // In fixed-format sense data, byte 2 holds the sense key, byte 12 the ASC and byte 13 the
    // ASCQ.
    const EmuReply reply = Send(emulator, "FD 20 00 00 00 00 05", true, {}).reply;
    EXPECT_EQ(reply.nScsiStatus, kStatusCheckCondition);
    EXPECT_EQ(reply.sense[2], 0x03);
    EXPECT_EQ(reply.sense[12], 0x11);
    EXPECT_EQ(reply.sense[13], 0x04);
}

TEST_F(FaultInjection, VanishLeavesTheBusUntilReappear) {
    Fault fault;
    fault.nCommand = 1;
    fault.kind = FaultKind::Vanish;
    emulator.AddFault(fault);
    EXPECT_FALSE(SendIn(emulator, kQuery, 1).reply.bAnswered);
    // While vanished, no number of enumeration attempts brings the device back. Only Reappear
    // does.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(emulator.AnswerEnumeration());
    }
    emulator.Reappear();
    EXPECT_TRUE(emulator.AnswerEnumeration());
    EXPECT_TRUE(SendIn(emulator, kQuery, 1).reply.bAnswered);
}

TEST_F(FaultInjection, CorruptReadBackFlipsDataOfThatCommandOnly) {
    // This write is command 1, so the fault set next hits the first read.
    Send(emulator, "FD 2A 00 00 00 00 05 00 01", true, std::vector<uint8_t>(512, 0x3C));
    Fault fault;
    fault.nCommand = 2;
    fault.kind = FaultKind::CorruptReadBack;
    emulator.AddFault(fault);
    // 0xC3 is the bitwise complement of 0x3C. The second read is command 3 and returns the stored
    // bytes unchanged.
    EXPECT_EQ(SendIn(emulator, "FD 28 00 00 00 00 05 00 01", 512).data[0], 0xC3);
    EXPECT_EQ(SendIn(emulator, "FD 28 00 00 00 00 05 00 01", 512).data[0], 0x3C);
}

TEST_F(FaultInjection, NeverHaltedPollsReportRunning) {
    emulator.SetNeverHalted(true);
    const Exchange poll = SendIn(emulator, "FD 03 00 00 00 00 00 01", 2);
    EXPECT_NE(poll.data[0] & 0x18, 0x10);
}

TEST_F(FaultInjection, LogRecordsBlockDirectionLengthAndTimeout) {
    Send(emulator, "FD 2A 00 00 01 00 05 00 01", true, std::vector<uint8_t>(512, 0), 2);
    const CommandRecord record = emulator.Log().back();
    EXPECT_EQ(record.Family(), 0xFD);
    EXPECT_EQ(record.Operation(), 0x2A);
    EXPECT_EQ(record.block[4], 0x01);
    // The block text gives nine bytes, so BlockFromText added the 'H' signature.
    EXPECT_EQ(record.block[14], 'H');
    EXPECT_TRUE(record.bOut);
    EXPECT_EQ(record.dwLength, 512u);
    EXPECT_EQ(record.dwTimeoutSeconds, 2u);
    EXPECT_EQ(record.nTries, 1u);
}

} // namespace
} // namespace zorn::sim::test
