#pragma once
// Where emulator candidates come from and how their paths are opened. The host's own source
// walks the OS device lists (SetupAPI and SCSI pass-through on Windows, sysfs and SCSI generic
// on Linux); the virtual emulator brings another. The agent, the device manager and the device
// objects above this seam are the same for all of them.

#include "ScsiTransport.hpp"
#include "VLUsbDeviceEnumerator.hpp"

#include <memory>

namespace zorn::usb {

class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    virtual std::unique_ptr<C_VLUsbDeviceEnumerator>
    CreateEnumerator(const tagVLSearchRequest& request) = 0;
    // Opens the device paths this source's candidates carry.
    virtual std::shared_ptr<ScsiBackend> Backend() = 0;
};

// The host OS's own source.
std::shared_ptr<DeviceSource> HostDeviceSource();

// The source a device manager uses when none is given to it. Starts as the host's own.
std::shared_ptr<DeviceSource> CurrentDeviceSource();
// Replaces it (nullptr restores the host's own). Thread-safe; managers that already created
// their agent keep the source they had.
void SetCurrentDeviceSource(std::shared_ptr<DeviceSource> pSource);

} // namespace zorn::usb
