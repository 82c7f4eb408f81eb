// An emulator without firmware: boot-script images land in its store, and the reset or jump
// that ends the script makes it leave the bus and come back, with firmware, as a new device.

#include "FakeCpu.hpp"

#include <gtest/gtest.h>

namespace zorn::sim::test {
namespace {

class FirmwareLifecycle : public ::testing::Test {
protected:
    FirmwareLifecycle() {
        EmulatorConfig config;
        config.bFirmware = false;
        config.nEnumerationsAway = 2;
        emulator = std::make_unique<VirtualEmulator>(config, FakeCpuFactory());
    }
    std::unique_ptr<VirtualEmulator> emulator;
};

TEST_F(FirmwareLifecycle, ResetAfterImageComesBackWithFirmwareAsNewDevice) {
    EXPECT_EQ(SendIn(*emulator, "F0 01", 1).data[0], 0);
    std::vector<uint8_t> firmware(512, 0x5A);
    ASSERT_EQ(Send(*emulator, "FF 2A 00 00 00 00 0E 00 01 00 00 00 00 01", true, firmware)
                  .reply.nScsiStatus,
              kStatusGood);
    EXPECT_EQ(SendIn(*emulator, "FF 28 00 00 00 00 0E 00 01", 512).data[7], 0x5A);
    uint32_t nOldSession = 0;
    ASSERT_TRUE(emulator->Connect(nOldSession));

    EXPECT_EQ(Send(*emulator, "FD FF", false, {}).reply.nScsiStatus, kStatusGood);
    EXPECT_FALSE(emulator->Status().bOnBus);
    EXPECT_FALSE(SendIn(*emulator, "F0 01", 1).reply.bAnswered);

    EXPECT_FALSE(emulator->AnswerEnumeration());
    EXPECT_FALSE(emulator->AnswerEnumeration());
    EXPECT_TRUE(emulator->AnswerEnumeration());

    // The handle from before the restart belongs to a device that no longer exists.
    const std::vector<uint8_t> query = BlockFromText("F0 01");
    uint8_t nType = 0xEE;
    const EmuReply stale = emulator->Execute({query.data(), 16, false, &nType, 1, 10}, nOldSession);
    EXPECT_FALSE(stale.bAnswered);
    EXPECT_EQ(stale.dwOsError, kOsErrorDeviceGone);

    const Exchange fresh = SendIn(*emulator, "F0 01", 1);
    EXPECT_TRUE(fresh.reply.bAnswered);
    EXPECT_EQ(fresh.data[0], 1);
    EXPECT_EQ(emulator->Counters().nSessions, 1u);
    // With firmware, resets no longer restart the device.
    Send(*emulator, "FD FF", false, {});
    EXPECT_TRUE(emulator->Status().bOnBus);
}

TEST_F(FirmwareLifecycle, JumpEndsTheScriptToo) {
    Send(*emulator, "FD 2A 00 00 00 00 05 00 01 00 00 00 00 01", true,
         std::vector<uint8_t>(512, 1));
    Send(*emulator, "FF FF 00 00 10 00", true, {});
    EXPECT_FALSE(emulator->Status().bOnBus);
}

TEST_F(FirmwareLifecycle, RestartWithNothingLoadedStaysWithoutFirmware) {
    Send(*emulator, "FD FF", false, {});
    for (int i = 0; i < 3; ++i) {
        emulator->AnswerEnumeration();
    }
    EXPECT_EQ(SendIn(*emulator, "F0 01", 1).data[0], 0);
}

TEST_F(FirmwareLifecycle, EnterModeDoesNotRestart) {
    Send(*emulator, "FF FF 00 00 00 00 04", true, {});
    EXPECT_TRUE(emulator->Status().bOnBus);
}

} // namespace
} // namespace zorn::sim::test
