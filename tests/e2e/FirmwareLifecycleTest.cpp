// An emulator without firmware, brought up the way the driver does it: query, boot-script image
// write, reset, close, search again until it is back, as a new device with firmware.

#include "SimSession.hpp"

#include <gtest/gtest.h>

namespace zorn::sim::e2e {
namespace {

using protocol::CommandBlock;

TEST(FirmwareLifecycle, ComesBackWithFirmwareAfterTheScriptsReset) {
    EmulatorConfig config;
    config.bFirmware = false;
    config.nEnumerationsAway = 2;
    SimSession session(config);
    ASSERT_TRUE(session.Connect());
    ASSERT_EQ(session.comm->QueryDeviceType(), 0);
    EXPECT_EQ(session.comm->GetDeviceType(), protocol::kDeviceTypeNoFirmware);

    // One firmware sector, written and read back through the image blocks.
    std::vector<uint8_t> firmware(512);
    for (size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = uint8_t(i ^ 0xA5);
    }
    CommandBlock write(protocol::kFamilyImage, 0x2A);
    write.Byte(protocol::kByteSpace, 0x0E).Byte(protocol::kByteCount, 1).Dword32(10, 1);
    ASSERT_EQ(session.comm->SendCommand(write, usb::kDirectionOut, firmware.data(), 512,
                                        protocol::kDataTimeoutSeconds),
              0);
    std::vector<uint8_t> readBack(512);
    CommandBlock read(protocol::kFamilyImage, 0x28);
    read.Byte(protocol::kByteSpace, 0x03).Byte(protocol::kByteCount, 1);
    ASSERT_EQ(session.comm->SendCommand(read, usb::kDirectionIn, readBack.data(), 512,
                                        protocol::kDataTimeoutSeconds),
              0);
    EXPECT_EQ(readBack, firmware);

    ASSERT_EQ(session.comm->ResetDevice(false), 0);
    usb::VLDeviceManager& manager = session.comm->DeviceManager();
    ASSERT_TRUE(manager.CloseByIndex(0));
    EXPECT_EQ(session.comm->QueryDeviceType(), 17); // nothing selected any more

    int nSearches = 0;
    while (!session.Connect() && nSearches < 10) {
        ++nSearches;
    }
    EXPECT_EQ(nSearches, 2); // missed while restarting
    ASSERT_EQ(session.comm->QueryDeviceType(), 0);
    EXPECT_EQ(session.comm->GetDeviceType(), protocol::kDeviceTypeFirmware);
    EXPECT_EQ(session.emulator->Counters().nSessions, 1u);

    // Bring-up goes on with the firmware: debugging mode, entry commands, resets.
    EXPECT_EQ(session.comm->ControlTarget(6), 0);
    EXPECT_EQ(session.comm->EnterMode(4), 0);
    EXPECT_EQ(session.comm->ResetDevice(true), 0);
    EXPECT_EQ(session.comm->ResetDevice(false), 0);
    EXPECT_TRUE(session.emulator->Status().bOnBus);
}

TEST(FirmwareLifecycle, OldHandleDiesWhenTheDeviceRestarts) {
    EmulatorConfig config;
    config.bFirmware = false;
    config.nEnumerationsAway = 0;
    SimSession session(config);
    ASSERT_TRUE(session.Connect());
    ASSERT_EQ(session.comm->SendRawCommand("FF FF 00 00 00 00 00 00"), 0); // jump: restart
    // The selected device still holds the handle of the device that left: the OS call fails.
    EXPECT_EQ(session.comm->QueryDeviceType(), 1);
}

} // namespace
} // namespace zorn::sim::e2e
