/*
 * Lists the emulators found by the driver's own USB discovery. The device manager gets the comm
 * interface's SCSI identity, enumerates devices, and hands the non-null device records to `use`.
 */
#include "AttachedEmulators.hpp"

#include "VLCommInterface.hpp"
#include "VLResult.hpp"

namespace zorn::cli {

int32_t VisitAttachedEmulators(
    const std::function<void(const std::vector<const usb::C_VLUsbDeviceInfo*>&)>& use) {
    protocol::VLCommInterface comm;
    usb::VLDeviceManager& manager = comm.DeviceManager();
    manager.SetScsiIdentity(comm.GetScsiVendor().c_str(), comm.GetScsiProduct().c_str());
    const int32_t nResult = manager.EnumerateDevices();
    // kResultInstallProblem still yields a list, so `use` runs and that result is returned.
    if (nResult != usb::kResultOk && nResult != usb::kResultInstallProblem) {
        return nResult;
    }
    std::vector<const usb::C_VLUsbDeviceInfo*> devices;
    for (int32_t i = 0; i < manager.GetCount(); ++i) {
        if (const usb::C_VLUsbDeviceInfo* pInfo = manager.GetDeviceInfo(i)) {
            devices.push_back(pInfo);
        }
    }
    use(devices);
    return nResult;
}

} // namespace zorn::cli
