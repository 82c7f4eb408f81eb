#pragma once
// Candidate disks on Linux: every SCSI generic device whose SCSI device hangs below a USB
// device. The record gets the sg device path, the USB serial (first 16 characters), VID/PID,
// hub and port, and a hardware id in the Windows form, so the identifier's rules apply
// unchanged. The sysfs and /dev roots are parameters so tests can walk a fake tree.

#include "VLUsbDeviceEnumerator.hpp"

#include <string>
#include <vector>

namespace zorn::usb {

class SysfsDeviceEnumerator final : public C_VLUsbDeviceEnumerator {
public:
    SysfsDeviceEnumerator(const tagVLSearchRequest& request, std::string szSysRoot,
                          std::string szDevRoot);

    bool Begin() override;
    std::unique_ptr<C_VLUsbDeviceInfo> Next() override;
    int32_t End() override;

private:
    std::unique_ptr<C_VLUsbDeviceInfo> MakeDeviceInfo(const std::string& szSgName) const;

    std::string m_szSysRoot;
    std::string m_szDevRoot;
    std::vector<std::string> m_sgNames;
    size_t m_nNext = 0;
};

// "USBSTOR\Disk" (or "USBSTOR\CdRom" for SCSI type 5) + vendor padded with '_' to 8 + product
// padded to 16, spaces turned into '_', as Windows names USB disks.
std::string SynthesiseHardwareId(int nScsiType, const std::string& vendor,
                                 const std::string& product);

} // namespace zorn::usb
