/*
 * Enumerates present device interfaces of two classes with SetupAPI, disk class 0 first and then
 * CD-ROM class 1, and hands each one to FillUsbStorDeviceInfo. Begin opens class 0. Next keeps
 * m_hDevInfo, m_nClass and m_dwIndex between calls and moves on when a class runs out; it returns
 * null once GetInterfaceClass refuses class 2. OpenClass releases any previous list before
 * opening, and End and the destructor release the current one.
 */
#include "VLMassStorageDeviceEnumerator.hpp"

#include <vector>

namespace zorn::usb {

namespace {

constexpr GUID kDiskInterfaceClass = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kCdRomInterfaceClass = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

} // namespace

C_VLMassStorageDeviceEnumerator::C_VLMassStorageDeviceEnumerator(
    const tagVLSearchRequest& request, std::shared_ptr<RegistryView> pRegistry,
    uint32_t dwOsMajorVersion)
    : C_VLUsbDeviceEnumerator(request), m_pRegistry(std::move(pRegistry)),
      m_dwOsMajorVersion(dwOsMajorVersion) {}

C_VLMassStorageDeviceEnumerator::~C_VLMassStorageDeviceEnumerator() {
    CloseClass();
}

bool C_VLMassStorageDeviceEnumerator::GetInterfaceClass(int nClass, GUID& guid) {
    if (nClass == 0) {
        guid = kDiskInterfaceClass;
    } else if (nClass == 1) {
        guid = kCdRomInterfaceClass;
    } else {
        return false;
    }
    return true;
}

// The index is reset here because each newly opened class list starts at member 0.
bool C_VLMassStorageDeviceEnumerator::OpenClass() {
    CloseClass();
    m_dwIndex = 0;
    if (!GetInterfaceClass(m_nClass, m_classGuid)) {
        return false;
    }
    m_hDevInfo =
        SetupDiGetClassDevsA(&m_classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    return m_hDevInfo != INVALID_HANDLE_VALUE;
}

void C_VLMassStorageDeviceEnumerator::CloseClass() {
    if (m_hDevInfo != INVALID_HANDLE_VALUE) {
        SetupDiDestroyDeviceInfoList(m_hDevInfo);
        m_hDevInfo = INVALID_HANDLE_VALUE;
    }
}

bool C_VLMassStorageDeviceEnumerator::Begin() {
    m_nClass = 0;
    return OpenClass();
}

int32_t C_VLMassStorageDeviceEnumerator::End() {
    CloseClass();
    return 1;
}

std::unique_ptr<C_VLUsbDeviceInfo> C_VLMassStorageDeviceEnumerator::Next() {
    while (m_hDevInfo != INVALID_HANDLE_VALUE) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(m_hDevInfo, nullptr, &m_classGuid, m_dwIndex,
                                         &interfaceData)) {
            // ERROR_NO_MORE_ITEMS means this class is finished. Any other failure skips only this
            // index and tries the next.
            if (GetLastError() == ERROR_NO_MORE_ITEMS) {
                ++m_nClass;
                if (!OpenClass()) {
                    CloseClass();
                    return nullptr;
                }
            } else {
                ++m_dwIndex;
            }
            continue;
        }
        ++m_dwIndex;

        DWORD dwSize = 0;
        // This first call only learns the needed size, so its failure is expected. A size below
        // the fixed header leaves nothing usable.
        SetupDiGetDeviceInterfaceDetailA(m_hDevInfo, &interfaceData, nullptr, 0, &dwSize, nullptr);
        if (dwSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            continue;
        }
        // DWORD elements keep the detail struct aligned, and dwSize / 4 + 1 covers every byte; for
        // example, 90 bytes get 23 DWORDs, which is 92 bytes.
        std::vector<DWORD> detailBuffer(dwSize / sizeof(DWORD) + 1);
        auto* pDetail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer.data());
        // cbSize must be the size of the fixed struct, not of the whole buffer.
        pDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA deviceData{};
        deviceData.cbSize = sizeof deviceData;
        if (!SetupDiGetDeviceInterfaceDetailA(m_hDevInfo, &interfaceData, pDetail, dwSize, nullptr,
                                              &deviceData)) {
            continue;
        }
        // The buffer starts zeroed and the call may fill at most its size minus two, so the text
        // always ends in zeros even if the call fails or truncates. Converting it to std::string
        // keeps only the first hardware ID of the list.
        char szIds[1024] = {};
        SetupDiGetDeviceRegistryPropertyA(m_hDevInfo, &deviceData, SPDRP_HARDWAREID, nullptr,
                                          reinterpret_cast<BYTE*>(szIds), sizeof szIds - 2,
                                          nullptr);
        // A refused interface does not end the walk; the loop goes on to the next one.
        if (auto pInfo = MakeDeviceInfo(pDetail->DevicePath, szIds)) {
            return pInfo;
        }
    }
    return nullptr;
}

std::unique_ptr<C_VLUsbDeviceInfo>
C_VLMassStorageDeviceEnumerator::MakeDeviceInfo(const std::string& szPath,
                                                const std::string& szHardwareId) {
    auto pInfo = NewInfo();
    // The enumerator's status goes in and comes back, so a refusal for an installation problem is
    // kept. The record is dropped when the interface is no candidate.
    int32_t nStatus = GetStatus();
    const bool bCandidate = FillUsbStorDeviceInfo(*pInfo, szPath, szHardwareId, m_request.params,
                                                  *m_pRegistry, m_dwOsMajorVersion, nStatus);
    SetStatus(nStatus);
    return bCandidate ? std::move(pInfo) : nullptr;
}

} // namespace zorn::usb
