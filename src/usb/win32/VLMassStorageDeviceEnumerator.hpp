#pragma once
// Walks the present disk and CD-ROM device interfaces with SetupAPI and makes one candidate
// record per interface that looks like a USB storage device.

#include "UsbStorDeviceInfo.hpp"
#include "VLUsbDeviceEnumerator.hpp"

#include <windows.h>

#include <setupapi.h>

#include <memory>

namespace zorn::usb {

class C_VLMassStorageDeviceEnumerator final : public C_VLUsbDeviceEnumerator {
public:
    C_VLMassStorageDeviceEnumerator(const tagVLSearchRequest& request,
                                    std::shared_ptr<RegistryView> pRegistry,
                                    uint32_t dwOsMajorVersion);
    ~C_VLMassStorageDeviceEnumerator() override;

    bool Begin() override;
    std::unique_ptr<C_VLUsbDeviceInfo> Next() override;
    int32_t End() override;

    std::unique_ptr<C_VLUsbDeviceInfo> MakeDeviceInfo(const std::string& szPath,
                                                      const std::string& szHardwareId);
    // 0: disk interfaces, 1: CD-ROM interfaces; false for any other number.
    static bool GetInterfaceClass(int nClass, GUID& guid);

private:
    bool OpenClass();
    void CloseClass();

    std::shared_ptr<RegistryView> m_pRegistry;
    uint32_t m_dwOsMajorVersion;
    int m_nClass = 0;
    DWORD m_dwIndex = 0;
    GUID m_classGuid{};
    HDEVINFO m_hDevInfo = INVALID_HANDLE_VALUE;
};

} // namespace zorn::usb
