#pragma once
// One emulator disk opened through its device path: owns the OS handle (a transport channel)
// and moves one command block plus its data phase per call, with tries and sense capture.

#include "ScsiTransport.hpp"
#include "VLUsbInterfaces.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace zorn::usb {

// Reference counting, interface lookup, open/close and the device record, shared by every
// kind of USB device.
template <typename I> class T_VLUsbDevice : public I, public I_VLUsbDeviceInternal {
public:
    T_VLUsbDevice(const C_VLUsbDeviceInfo& info, std::shared_ptr<ScsiBackend> pBackend)
        : m_info(info), m_pBackend(std::move(pBackend)) {}

    uint32_t AddRef() override { return ++m_nRefCount; }
    uint32_t Release() override {
        const uint32_t nCount = --m_nRefCount;
        if (nCount == 0) {
            delete this;
        }
        return nCount;
    }
    int32_t QueryInterface(uint32_t dwId, void** ppOut) override;
    int32_t Open() override;
    int32_t Close() override {
        m_pChannel.reset();
        return 0;
    }
    const C_VLUsbDeviceInfo* GetDeviceInfo() const override { return &m_info; }
    void SetLogMode(int32_t nMode, const char* szFolder) override {
        m_nLogMode = nMode;
        m_szLogFolder = szFolder ? szFolder : "";
    }

    I_VLUsbDevice* GetOuter() override { return this; }
    bool IsOpen() const override { return m_pChannel != nullptr; }
    void SetScsiTexts(const std::string& vendor, const std::string& product) override {
        m_info.SetScsiTexts(vendor, product);
    }

protected:
    ~T_VLUsbDevice() override = default; // the channel closes with it

    std::atomic<uint32_t> m_nRefCount{1};
    C_VLUsbDeviceInfo m_info;
    int32_t m_nLogMode = 0;
    std::string m_szLogFolder;
    std::shared_ptr<ScsiBackend> m_pBackend;
    std::unique_ptr<ScsiChannel> m_pChannel; // null while closed
    std::atomic<uint32_t> m_dwLastOsError{0};
    std::atomic<uint32_t> m_dwLastSense{0};
};

class C_VLMassStorageDevice final : public T_VLUsbDevice<I_VLMassStorageDevice> {
public:
    using T_VLUsbDevice::T_VLUsbDevice;

    int32_t ReadData(const uint8_t* pBlock, uint8_t nBlockLength, uint8_t* pBuffer,
                     uint32_t dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries) override;
    int32_t WriteData(const uint8_t* pBlock, uint8_t nBlockLength, uint8_t* pBuffer,
                      uint32_t dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries) override;
    int32_t ReadDataEx(const uint8_t* pBlock, uint8_t nBlockLength, uint8_t* pBuffer,
                       uint32_t& dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries) override;
    uint32_t GetLastOsError() const override { return m_dwLastOsError; }
    uint32_t GetLastSense() const override { return m_dwLastSense; }

private:
    ~C_VLMassStorageDevice() override = default;
    int32_t Transfer(const ScsiRequest& request, uint32_t& dwTransferred, uint16_t wTries);
};

// Packs sense key, additional sense code and qualifier (sense bytes 2, 12, 13).
uint32_t PackSense(const uint8_t (&sense)[kSenseBufferLength]);

} // namespace zorn::usb
