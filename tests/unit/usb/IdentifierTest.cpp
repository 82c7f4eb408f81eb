/*
 * Checks the pieces that decide whether a disk is the emulator. These are parsing vendor and
 * product out of a USBSTOR hardware id, comparing requested SCSI texts with parsed ones, and the
 * identifier's INQUIRY probe. Table-driven cases stream the input on failure, so the failing row
 * is named in the output.
 */
#include "FakeDeviceSource.hpp"
#include "VLDeviceIdentifier.hpp"
#include "VLMassStorageDevice.hpp"
#include "VLRef.hpp"

#include <gtest/gtest.h>

namespace zorn::usb {
namespace {

struct HardwareIdCase {
    const char* szHardwareId;
    bool bParsed;
    const char* szVendor;
    const char* szProduct;
};

// The vendor fills a fixed eight-character field, so VENDOR12 needs no separator before the
// product, and trailing '_' padding is dropped. An empty vendor or product, a lowercase prefix, or
// a non-USBSTOR bus fails to parse.
TEST(IdentifierTest, HardwareIdParsing) {
    const HardwareIdCase cases[] = {
        {"USBSTOR\\DiskHELIXON_USB-MSDC_DISK_A_", true, "HELIXON", "USB-MSDC_DISK_A"},
        {"USBSTOR\\CdRomHELIXON_USB-MSDC_DISK_A_1.00", true, "HELIXON", "USB-MSDC_DISK_A"},
        {"USBSTOR\\DiskVENDOR12PRODUCT_________", true, "VENDOR12", "PRODUCT"},
        {"USBSTOR\\Disk________USB-MSDC_DISK_A_", false, "", ""}, // empty vendor
        {"USBSTOR\\DiskHELIXON_", false, "", ""},                 // no product
        {"USBSTOR\\diskHELIXON_USB-MSDC_DISK_A_", false, "", ""}, // prefix is case-sensitive
        {"SCSI\\DiskHELIXON_USB-MSDC_DISK_A_", false, "", ""},
    };
    for (const HardwareIdCase& c : cases) {
        std::string vendor;
        std::string product;
        EXPECT_EQ(ParseUsbStorHardwareId(c.szHardwareId, vendor, product), c.bParsed)
            << c.szHardwareId;
        // Outputs are only checked when parsing succeeds.
        if (c.bParsed) {
            EXPECT_EQ(vendor, c.szVendor) << c.szHardwareId;
            EXPECT_EQ(product, c.szProduct) << c.szHardwareId;
        }
    }
}

struct TextCase {
    std::string szRequested;
    std::string szParsed;
    bool bMatch;
};

TEST(IdentifierTest, ScsiTextComparison) {
    // Trailing spaces, underscores and NULs are padding, and space equals '_'. Letters must match
    // exactly, and both texts must end together once padding is skipped.
    const TextCase cases[] = {
        {"HELIXON", "HELIXON", true},
        {"HELIXON ", "HELIXON", true}, // trailing blanks of the request ignored
        {"HELIXON__", "HELIXON", true},
        {"USB-MSDC DISK A", "USB-MSDC_DISK_A", true}, // space and '_' are equal
        {"USB-MSDC_DISK_A", "USB-MSDC DISK A", true},
        {"helixon", "HELIXON", false}, // case-sensitive
        {"HELIX", "HELIXON", false},   // both must end together
        {"HELIXONX", "HELIXON", false},
        // INQUIRY texts padded with NULs (as scsi_debug does) or spaces, on either side
        {std::string("HELIXON\0", 8), "HELIXON", true},
        {"HELIXON", std::string("HELIXON\0", 8), true},
        {"USB-MSDC_DISK_A", "USB-MSDC_DISK_A ", true},
        {"HELIXON", std::string("HELIX\0\0\0", 8), false},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ScsiTextMatches(c.szRequested, c.szParsed), c.bMatch)
            << c.szRequested << " / " << c.szParsed;
    }
}

TEST(IdentifierTest, InquiryIsSentAsSixByteBlockAndItsSignatureDecides) {
    auto pBackend = std::make_shared<testing::FakeBackend>();
    auto pDisk = std::make_shared<testing::FakeDisk>();
    pBackend->disks["p"] = pDisk;
    C_VLUsbDeviceInfo info;
    info.SetDevicePath("p");
    info.SetHardwareId(testing::kEmulatorHardwareId);
    // Adopt takes over the reference created by new rather than adding one.
    auto device = VLRef<C_VLMassStorageDevice>::Adopt(new C_VLMassStorageDevice(info, pBackend));
    ASSERT_EQ(device->Open(), 0);
    // The identifier works on the internal interface, which the concrete device provides directly.
    I_VLUsbDeviceInternal& internal = *device.Get();

    tagVLSearchRequest request;
    request.params.bScsiTextsSet = true;
    request.params.szScsiVendor = "HELIXON";
    request.params.szScsiProduct = "USB-MSDC_DISK_A";
    C_VLMassStorageDeviceIdentifier identifier(request);
    // The probe is a single INQUIRY: a six-byte block asking for 50 bytes in, with a 10-second
    // timeout.
    EXPECT_TRUE(identifier.Accept(internal));
    ASSERT_EQ(pDisk->log.size(), 1u);
    EXPECT_EQ(pDisk->log[0].block, std::vector<uint8_t>({0x12, 0, 0, 0, 50, 0}));
    EXPECT_EQ(pDisk->log[0].direction, DataDirection::In);
    EXPECT_EQ(pDisk->log[0].dwLength, 50u);
    EXPECT_EQ(pDisk->log[0].dwTimeoutSeconds, 10u);

    pDisk->bSignature = false;
    EXPECT_FALSE(identifier.Accept(internal));
    pDisk->bSignature = true;
    // With every transfer failing, the identifier stops after three tries and rejects the disk.
    pDisk->nFailCalls = -1;
    pDisk->log.clear();
    EXPECT_FALSE(identifier.Accept(internal));
    EXPECT_EQ(pDisk->log.size(), 3u); // three tries

    // A vendor that differs by one letter must be rejected from the texts alone.
    request.params.szScsiVendor = "HELIXOM";
    pDisk->log.clear();
    EXPECT_FALSE(C_VLMassStorageDeviceIdentifier(request).Accept(internal));
    EXPECT_TRUE(pDisk->log.empty()); // wrong vendor: no INQUIRY
}

} // namespace
} // namespace zorn::usb
