/*
 * Builds a throwaway sysfs tree under the temp folder and walks it with the sysfs enumerator.
 * Candidates appear with Windows-style hardware ids. The enumerator goes from each scsi_generic
 * entry's device link up to a USB ancestor and builds candidate infos from the attributes it
 * finds. Two USB disks share one hub, one typed as a disk and one as a CD-ROM, while a SATA disk
 * without a USB ancestor must be left out. A separate test covers how SynthesiseHardwareId pads
 * and cuts its fields.
 */
#include "SysfsEnumerator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zorn::usb {
namespace {

namespace fs = std::filesystem;

// A sysfs tree as the kernel lays it out: the scsi_generic class links to the SCSI device,
// whose ancestors include the USB device with its descriptor attributes.
class SysfsTest : public ::testing::Test {
protected:
    SysfsTest() {
        // The random seed and the test name make the folder unique per test and run. remove_all
        // first clears anything left from an earlier run.
        m_root =
            fs::temp_directory_path() /
            ("zorn-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        // The hub's devnum becomes wHub for the disks below it, and the number after the last dot
        // becomes wPort: 1-1.4 gives 4 and 1-1.2 gives 2.
        const fs::path hub = m_root / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
        Write(hub / "devnum", "7\n");
        Write(hub / "idVendor", "05e3\n");
        Write(hub / "idProduct", "0610\n");
        // The 20-character serial must be cut to 16.
        AddUsbDisk(hub / "1-1.4", "sg2", "6:0:0:0", "0", "HELIXON ", "USB-MSDC_DISK_A ",
                   "0123456789ABCDEF0123");
        // The model uses spaces, yet its synthesised id shows underscores, and type 5 becomes
        // CdRom.
        AddUsbDisk(hub / "1-1.2", "sg3", "7:0:0:0", "5", "HELIXON ", "USB-MSDC DISK A ", "SHORT");
        // A SATA disk: no USB device above it.
        const fs::path ata =
            m_root / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
        Write(ata / "vendor", "ATA     \n");
        Write(ata / "model", "Samsung SSD 870 \n");
        Write(ata / "type", "0\n");
        Link(ata, "sg0");
    }
    ~SysfsTest() override { fs::remove_all(m_root); }

    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    void Link(const fs::path& scsiDevice, const std::string& szSg) {
        const fs::path entry = m_root / "class/scsi_generic" / szSg;
        fs::create_directories(entry);
        // This link is what the enumerator follows from the class entry to the SCSI device.
        fs::create_directory_symlink(scsiDevice, entry / "device");
    }

    void AddUsbDisk(const fs::path& usb, const std::string& szSg, const std::string& szHctl,
                    const std::string& szType, const std::string& szVendor,
                    const std::string& szModel, const std::string& szSerial) {
        Write(usb / "idVendor", "1d6b\n");
        Write(usb / "idProduct", "0a01\n");
        Write(usb / "serial", szSerial + "\n");
        // Host and target folder names are cut from the H:C:T:L text: 6:0:0:0 gives host6 and
        // target6:0:0.
        const std::string szHost = "host" + szHctl.substr(0, 1);
        const fs::path scsi = usb / (usb.filename().string() + ":1.0") / szHost /
                              ("target" + szHctl.substr(0, 5)) / szHctl;
        Write(scsi / "vendor", szVendor + "\n");
        Write(scsi / "model", szModel + "\n");
        Write(scsi / "type", szType + "\n");
        Link(scsi, szSg);
    }

    std::vector<std::unique_ptr<C_VLUsbDeviceInfo>> Walk() {
        tagVLSearchRequest request;
        request.params.bScsiTextsSet = true;
        request.params.szScsiVendor = "HELIXON";
        request.params.szScsiProduct = "USB-MSDC_DISK_A";
        // sysfs is read from m_root, while node paths are built under /dev, so no real node is
        // needed for /dev/sg2.
        SysfsDeviceEnumerator enumerator(request, m_root.string(), "/dev");
        std::vector<std::unique_ptr<C_VLUsbDeviceInfo>> infos;
        EXPECT_TRUE(enumerator.Begin());
        while (auto pInfo = enumerator.Next()) {
            infos.push_back(std::move(pInfo));
        }
        // A complete walk ends with 1 and leaves status 0.
        EXPECT_EQ(enumerator.End(), 1);
        EXPECT_EQ(enumerator.GetStatus(), 0);
        return infos;
    }

    fs::path m_root;
};

TEST_F(SysfsTest, UsbDisksBecomeCandidatesInTheWindowsForm) {
    const auto infos = Walk();
    ASSERT_EQ(infos.size(), 2u);
    const C_VLUsbDeviceInfo& disk = *infos[0];
    EXPECT_EQ(disk.szDevicePath, "/dev/sg2");
    EXPECT_EQ(disk.szSerialNumber, "0123456789ABCDEF"); // first 16 characters
    EXPECT_EQ(disk.szHardwareId, "USBSTOR\\DiskHELIXON_USB-MSDC_DISK_A_");
    EXPECT_EQ(disk.wVid, 0x1D6B);
    EXPECT_EQ(disk.wPid, 0x0A01);
    EXPECT_EQ(disk.wPort, 4);
    EXPECT_EQ(disk.wHub, 7);
    EXPECT_STREQ(disk.GetScsiVendor(), "HELIXON");

    const C_VLUsbDeviceInfo& cdrom = *infos[1];
    EXPECT_EQ(cdrom.szDevicePath, "/dev/sg3");
    EXPECT_EQ(cdrom.szSerialNumber, "SHORT");
    EXPECT_EQ(cdrom.szHardwareId, "USBSTOR\\CdRomHELIXON_USB-MSDC_DISK_A_");
    EXPECT_EQ(cdrom.wPort, 2);
}

TEST_F(SysfsTest, MissingClassFolderMeansNoCandidates) {
    // Without class/scsi_generic the walk still begins and ends normally and simply finds nothing.
    fs::remove_all(m_root / "class");
    EXPECT_TRUE(Walk().empty());
}

TEST(SysfsHardwareIdTest, FieldsArePaddedAndCut) {
    // The vendor is padded or cut to 8 characters and the product to 16, with spaces and commas
    // turned into '_'. So LONGVENDORNAME becomes LONGVEND, and A,B becomes A_B followed by 13
    // underscores.
    EXPECT_EQ(SynthesiseHardwareId(0, "HELIXON", "USB-MSDC_DISK_A"),
              "USBSTOR\\DiskHELIXON_USB-MSDC_DISK_A_");
    EXPECT_EQ(SynthesiseHardwareId(0, "Generic", "Flash Disk"),
              "USBSTOR\\DiskGeneric_Flash_Disk______");
    EXPECT_EQ(SynthesiseHardwareId(5, "LONGVENDORNAME", "A,B"),
              "USBSTOR\\CdRomLONGVENDA_B_____________");
}

} // namespace
} // namespace zorn::usb
