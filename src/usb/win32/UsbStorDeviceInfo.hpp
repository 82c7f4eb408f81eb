#pragma once
// Turns one Windows disk or CD-ROM interface into an emulator candidate: the instance text and
// serial number come from the interface path, VID/PID, hub, port and driver key from the
// registry entry of the parent USB device. Registry access goes through RegistryView so the
// rules run (and are tested) without Windows.

#include "VLSearchRequest.hpp"
#include "VLUsbDeviceInfo.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zorn::usb {

// Read access to keys below HKEY_LOCAL_MACHINE.
class RegistryView {
public:
    virtual ~RegistryView() = default;
    virtual bool KeyExists(const std::string& szKey) = 0;
    // A string value; of a multi-string, the first string.
    virtual bool ReadString(const std::string& szKey, const std::string& szValue,
                            std::string& text) = 0;
    virtual bool ReadDword(const std::string& szKey, const std::string& szValue,
                           uint32_t& dwValue) = 0;
    virtual std::vector<std::string> SubkeyNames(const std::string& szKey) = 0;
};

struct UsbStorPath {
    std::string szInstance; // between the first '#' after "rev" and the next '#'
    std::string szSerial;   // up to 16 characters after that first '#'
};

// False when "rev" or either '#' is missing.
bool ParseUsbStorPath(const std::string& szPath, UsbStorPath& parts);

struct ParentUsbDevice {
    uint16_t wVid = kUnknownId;
    uint16_t wPid = kUnknownId;
    uint16_t wHub = kUnknownId;
    uint16_t wPort = kUnknownId;
    std::string szDriverKey;
};

// Finds the USB device that the USB storage driver lists as parent of the instance.
ParentUsbDevice LookupParentUsbDevice(RegistryView& registry, const std::string& szInstance,
                                      uint32_t dwOsMajorVersion);

// Fills a candidate record (already carrying the request's values) from the interface path and
// hardware id. False when the interface is no candidate; `nStatus` becomes 0x300 when it was
// refused for a device-installation problem.
bool FillUsbStorDeviceInfo(C_VLUsbDeviceInfo& info, const std::string& szPath,
                           const std::string& szHardwareId, const VLSearchParams& params,
                           RegistryView& registry, uint32_t dwOsMajorVersion, int32_t& nStatus);

} // namespace zorn::usb
