/*
 * Implements the record's two out-of-line members: cutting the SCSI texts to 31 characters each,
 * and a bounds-checked read of the request values.
 */
#include "VLUsbDeviceInfo.hpp"

namespace zorn::usb {

void C_VLUsbDeviceInfo::SetScsiTexts(const std::string& vendor, const std::string& product) {
    szScsiVendor = Cut(vendor, kScsiTextCapacity);
    szScsiProduct = Cut(product, kScsiTextCapacity);
}

uint32_t C_VLUsbDeviceInfo::GetRequestValue(int nIndex) const {
    // An index outside 0..3 gives 0 instead of reading past the four-slot array.
    return nIndex >= 0 && nIndex < 4 ? dwRequestValues[nIndex] : 0;
}

} // namespace zorn::usb
