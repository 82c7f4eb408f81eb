/*
 * Builds the starting record that each platform walk fills in, copying the search request's kind,
 * its type and two parameter values into the record.
 */
#include "VLUsbDeviceEnumerator.hpp"

namespace zorn::usb {

std::unique_ptr<C_VLUsbDeviceInfo> C_VLUsbDeviceEnumerator::NewInfo() const {
    auto pInfo = std::make_unique<C_VLUsbDeviceInfo>();
    pInfo->nRequestKind = m_request.nKind;
    pInfo->dwRequestValues[0] = static_cast<uint32_t>(m_request.nType);
    pInfo->dwRequestValues[1] = m_request.params.dwValue1;
    pInfo->dwRequestValues[2] = m_request.params.dwValue2;
    // The SCSI texts are copied only when the request marks them as set; otherwise both stay
    // empty.
    if (m_request.params.bScsiTextsSet) {
        pInfo->SetScsiTexts(m_request.params.szScsiVendor, m_request.params.szScsiProduct);
    }
    return pInfo;
}

} // namespace zorn::usb
