// The driver's discovery finds the virtual emulator like a USB disk, and each chip answers its
// identity bytes through the driver's single-byte commands.

#include "SimSession.hpp"

#include <gtest/gtest.h>

namespace zorn::sim::e2e {
namespace {

// The configured serial is how the single device found is told apart, alongside the simulator's
// vendor and product IDs.
TEST(Discovery, FindsTheEmulatorBySerialAndInquiry) {
    EmulatorConfig config;
    config.szSerial = "ZS0123456789ABCD";
    SimSession session(config);
    ASSERT_TRUE(session.Connect());
    usb::VLDeviceManager& manager = session.comm->DeviceManager();
    EXPECT_EQ(manager.GetCount(), 1);
    EXPECT_STREQ(manager.GetSerial(0), "ZS0123456789ABCD");
    const usb::C_VLUsbDeviceInfo* pInfo = manager.GetDeviceInfo(0);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->wVid, kSimVid);
    EXPECT_EQ(pInfo->wPid, kSimPid);
    // The identifier sent an INQUIRY and accepted the signature.
    const std::vector<CommandRecord> log = session.emulator->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().block[0], 0x12);
    // Opcode 0x12 with a 6-byte command block is the SCSI INQUIRY form.
    EXPECT_EQ(log.front().nBlockLength, 6);
}

TEST(Discovery, AnotherVendorTextFindsNothing) {
    SimSession session;
    // Changing the identity the manager looks for before Connect makes the inquiry answer fail to
    // match.
    session.comm->DeviceManager().SetScsiIdentity("OTHER", "USB-MSDC_DISK_A");
    EXPECT_FALSE(session.Connect());
}

struct IdentityCase {
    uint8_t nChip;
    uint8_t nFamily;
    uint8_t nModel;
    uint8_t nReg4004;
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, AnswersTheCatalogueBytes) {
    EmulatorConfig config;
    config.nChip = GetParam().nChip;
    SimSession session(config);
    ASSERT_TRUE(session.Connect());
    // nReg4004 starts at 0xEE, so a read that leaves it untouched fails against the expected 0 or
    // 1.
    uint8_t nFamily = 0, nModel = 0, nReg4004 = 0xEE, nReg400D = 0;
    ASSERT_EQ(session.comm->ReadIdByte(0, nFamily), 0);
    ASSERT_EQ(session.comm->ReadIdByte(1, nModel), 0);
    ASSERT_EQ(session.comm->ReadByteAt(0x4004, nReg4004), 0);
    ASSERT_EQ(session.comm->ReadByteAt(0x400D, nReg400D), 0);
    EXPECT_EQ(nFamily, GetParam().nFamily);
    EXPECT_EQ(nModel, GetParam().nModel);
    EXPECT_EQ(nReg4004, GetParam().nReg4004);
    // This only requires 0x400D to differ from 0x00, 0x55, 0xAA and 0xFF. No particular value is
    // expected.
    EXPECT_TRUE(nReg400D != 0x00 && nReg400D != 0x55 && nReg400D != 0xAA && nReg400D != 0xFF);
    EXPECT_EQ(session.comm->WriteIdByte(3, 16), 0);
}

// Chip 9 alone reads 1 at 0x4004, and chips 9 and 10 otherwise share family 0x20 and model 0x02.
INSTANTIATE_TEST_SUITE_P(
    Chips, Identity,
    ::testing::Values(IdentityCase{1, 0x40, 0x01, 0}, IdentityCase{2, 0x40, 0x02, 0},
                      IdentityCase{3, 0x40, 0x03, 0}, IdentityCase{4, 0x40, 0x04, 0},
                      IdentityCase{5, 0x30, 0x01, 0}, IdentityCase{6, 0x40, 0x02, 0},
                      IdentityCase{7, 0x40, 0x05, 0}, IdentityCase{8, 0x40, 0x25, 0},
                      IdentityCase{9, 0x20, 0x02, 1}, IdentityCase{10, 0x20, 0x02, 0}));

} // namespace
} // namespace zorn::sim::e2e
