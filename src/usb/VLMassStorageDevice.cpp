#include "VLMassStorageDevice.hpp"

#include "VLResult.hpp"

namespace zorn::usb {

namespace {

constexpr uint8_t kMaxBlockLength = 16; // the pass-through request holds 16 command bytes

// A device reports a reset, a power-on or a changed setting once, as UNIT ATTENTION on the
// first command after it (Linux does not consume it for a SCSI generic node nobody else
// talks to). The command itself was not carried out and is sent again; a device that keeps
// answering so is failed after this many.
constexpr uint32_t kUnitAttentionRetries = 3;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kSenseKeyUnitAttention = 0x06;

bool IsUnitAttention(const ScsiOutcome& outcome) {
    if (!outcome.bCompleted || outcome.nScsiStatus != kStatusCheckCondition) {
        return false;
    }
    // Descriptor-format sense (response code 0x72/0x73) keeps the key in byte 1.
    const bool bDescriptor = (outcome.sense[0] & 0x7E) == 0x72;
    return (outcome.sense[bDescriptor ? 1 : 2] & 0x0F) == kSenseKeyUnitAttention;
}

} // namespace

template <typename I> int32_t T_VLUsbDevice<I>::QueryInterface(uint32_t dwId, void** ppOut) {
    void* pInterface = nullptr;
    switch (dwId) {
    case kIdUsbDevice:
    case kIdMassStorageDevice:
        pInterface = static_cast<I*>(this);
        break;
    case kIdUartDevice:
        pInterface = dynamic_cast<I_VLUartDevice*>(this);
        break;
    case kIdInternal:
        pInterface = static_cast<I_VLUsbDeviceInternal*>(this);
        break;
    default:
        break;
    }
    if (!pInterface || !ppOut) {
        return kQueryFailed;
    }
    *ppOut = pInterface;
    return kQueryOk;
}

template <typename I> int32_t T_VLUsbDevice<I>::Open() {
    Close();
    uint32_t dwOsError = 0;
    m_pChannel = m_pBackend ? m_pBackend->Open(m_info.szDevicePath, dwOsError) : nullptr;
    return m_pChannel ? kResultOk : kResultOpenFailed;
}

template class T_VLUsbDevice<I_VLMassStorageDevice>;

uint32_t PackSense(const uint8_t (&sense)[kSenseBufferLength]) {
    return (uint32_t(sense[2] & 0x0F) << 16) | (uint32_t(sense[12]) << 8) | sense[13];
}

int32_t C_VLMassStorageDevice::ReadData(const uint8_t* pBlock, uint8_t nBlockLength,
                                        uint8_t* pBuffer, uint32_t dwLength,
                                        uint32_t dwTimeoutSeconds, uint16_t wTries) {
    return ReadDataEx(pBlock, nBlockLength, pBuffer, dwLength, dwTimeoutSeconds, wTries);
}

int32_t C_VLMassStorageDevice::ReadDataEx(const uint8_t* pBlock, uint8_t nBlockLength,
                                          uint8_t* pBuffer, uint32_t& dwLength,
                                          uint32_t dwTimeoutSeconds, uint16_t wTries) {
    const ScsiRequest request{pBlock,  nBlockLength, DataDirection::In,
                              pBuffer, dwLength,     dwTimeoutSeconds};
    uint32_t dwTransferred = 0;
    const int32_t nResult = Transfer(request, dwTransferred, wTries);
    if (nResult == kResultOk) {
        dwLength = dwTransferred;
    }
    return nResult;
}

int32_t C_VLMassStorageDevice::WriteData(const uint8_t* pBlock, uint8_t nBlockLength,
                                         uint8_t* pBuffer, uint32_t dwLength,
                                         uint32_t dwTimeoutSeconds, uint16_t wTries) {
    const ScsiRequest request{pBlock,  nBlockLength, DataDirection::Out,
                              pBuffer, dwLength,     dwTimeoutSeconds};
    uint32_t dwTransferred = 0;
    return Transfer(request, dwTransferred, wTries);
}

int32_t C_VLMassStorageDevice::Transfer(const ScsiRequest& request, uint32_t& dwTransferred,
                                        uint16_t wTries) {
    ScsiChannel* pChannel = m_pChannel.get();
    if (!pChannel) {
        return kResultNotOpen;
    }
    // A block that does not fit the request, or a data phase without a buffer, would make the
    // backend read or write out of bounds.
    if (!request.pBlock || request.nBlockLength == 0 || request.nBlockLength > kMaxBlockLength ||
        (request.dwLength != 0 && !request.pBuffer)) {
        return kResultInvalidArgument;
    }
    ScsiOutcome outcome;
    uint32_t nAttempts = 0;
    uint32_t nAttentions = 0;
    for (;;) {
        outcome = pChannel->Execute(request);
        if (IsUnitAttention(outcome) && nAttentions < kUnitAttentionRetries) {
            ++nAttentions; // not a failed try: the device answered
            continue;
        }
        if (outcome.bCompleted || ++nAttempts >= wTries) {
            break;
        }
    }

    // A SCSI status outranks a failed call: the device did answer.
    int32_t nResult = kResultOk;
    if (!outcome.bCompleted) {
        m_dwLastOsError = outcome.dwOsError;
        nResult = kResultOsFailure;
    }
    if (outcome.nScsiStatus != 0) {
        m_dwLastSense = PackSense(outcome.sense);
        nResult = kResultScsiStatus;
    }
    if (nResult != kResultOk) {
        return nResult;
    }
    dwTransferred =
        outcome.dwTransferred < request.dwLength ? outcome.dwTransferred : request.dwLength;
    return kResultOk;
}

} // namespace zorn::usb
