#pragma once
// Decides whether an opened disk is an emulator: its hardware id must name a USB disk or CD-ROM
// with the requested SCSI vendor and product, and it must answer INQUIRY with the emulator's
// signature.

#include "VLSearchRequest.hpp"
#include "VLUsbInterfaces.hpp"

#include <string>

namespace zorn::usb {

class I_VLDeviceIdentifier {
public:
    virtual ~I_VLDeviceIdentifier() = default;
    virtual bool Accept(I_VLUsbDeviceInternal& device) = 0;
};

class C_VLMassStorageDeviceIdentifier final : public I_VLDeviceIdentifier {
public:
    explicit C_VLMassStorageDeviceIdentifier(const tagVLSearchRequest& request)
        : m_params(request.params) {}
    bool Accept(I_VLUsbDeviceInternal& device) override;

private:
    VLSearchParams m_params;
};

// Vendor (8 characters) and product (16) after "USBSTOR\Disk" or "USBSTOR\CdRom", trailing '_'
// removed. False when the prefix is missing or either text is empty.
bool ParseUsbStorHardwareId(const std::string& szHardwareId, std::string& vendor,
                            std::string& product);

// Compares a requested SCSI text with one read from a hardware id: case-sensitive, a space
// and '_' count as equal, trailing spaces, NULs and '_' of both ignored.
bool ScsiTextMatches(const std::string& requested, const std::string& found);

} // namespace zorn::usb
