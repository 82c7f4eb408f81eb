/*
 * Keeps, per agent index, a counted reference to each emulator opened here, plus the selected
 * index. Enumeration has the agent rebuild its list, then moves each held device to the index
 * where its serial now sits. Selection opens a device through the agent and stores it in a slot,
 * and commands and error queries borrow that slot's mass-storage interface. Discovery, selection
 * and commands take the recursive device-manager lock, so nested calls lock it again on the same
 * thread without blocking.
 */
#include "VLDeviceManager.hpp"

#include "TimedLock.hpp"
#include "VLLocks.hpp"
#include "VLResult.hpp"

#include <new>
#include <utility>

namespace zorn::usb {

namespace {

// Same for every request of this system; they only tell whether a request changed.
constexpr int32_t kRequestType = 0;

} // namespace

VLDeviceManager::VLDeviceManager(std::shared_ptr<DeviceSource> pSource)
    : m_pSource(std::move(pSource)) {}

// Slots are released first, while the agent still exists.
VLDeviceManager::~VLDeviceManager() {
    for (VLRef<I_VLUsbDevice>& slot : m_slots) {
        slot.Reset();
    }
    if (m_pAgent) {
        m_pAgent->Destroy();
    }
}

// A null text becomes empty, and a longer text is cut to kScsiTextCapacity characters: a
// 40-character product keeps its first 31. Always returns true.
bool VLDeviceManager::SetScsiIdentity(const char* szVendor, const char* szProduct) {
    m_szScsiVendor = std::string(szVendor ? szVendor : "").substr(0, kScsiTextCapacity);
    m_szScsiProduct = std::string(szProduct ? szProduct : "").substr(0, kScsiTextCapacity);
    return true;
}

// Creates the agent on first use, falling back to the current device source when none was given;
// false only when the allocation fails.
bool VLDeviceManager::EnsureAgent() {
    if (m_pAgent) {
        return true;
    }
    if (!m_pSource) {
        m_pSource = CurrentDeviceSource();
    }
    m_pAgent = new (std::nothrow) C_VLMassStorageDeviceAgent(m_pSource);
    return m_pAgent != nullptr;
}

// Starts from a default request so that no field of an earlier one survives. The texts count as
// set only when both are non-empty. A changed text changes the request, and the agent then
// discards its whole list before searching.
void VLDeviceManager::BuildRequest(tagVLSearchRequest& request) const {
    request = tagVLSearchRequest{};
    request.nKind = kRequestKindMassStorage;
    request.nType = kRequestType;
    request.params.bScsiTextsSet = !m_szScsiVendor.empty() && !m_szScsiProduct.empty();
    request.params.szScsiVendor = m_szScsiVendor;
    request.params.szScsiProduct = m_szScsiProduct;
}

// Creates the agent outside the lock, then empties every slot into previous so that only emulators
// found again get a slot back.
int32_t VLDeviceManager::EnumerateDevices() {
    if (!EnsureAgent()) {
        return kResultNoAgent;
    }
    std::lock_guard lock(DeviceManagerLock());
    VLRef<I_VLUsbDevice> previous[kMaxDevices];
    for (int32_t i = 0; i < kMaxDevices; ++i) {
        previous[i] = std::move(m_slots[i]);
    }
    const int32_t nWasSelected = m_nSelected;

    tagVLSearchRequest request;
    BuildRequest(request);
    const int32_t nResult = m_pAgent->Enumerate(request);
    // Any code other than 0 and 0x300 leaves all slots empty; the held devices are released when
    // previous goes out of scope.
    if (nResult != kResultOk && nResult != kResultInstallProblem) {
        m_nSelected = -1; // every slot is empty now
        return nResult;
    }

    // Each opened emulator that is still there keeps its device; its slot and the selection
    // follow it to its new index.
    m_nSelected = -1;
    // Example: slot 2 is held and selected, and the agent now lists that serial at index 0, so the
    // device moves to m_slots[0] and m_nSelected becomes 0. The match uses the agent's
    // case-insensitive serial search.
    for (int32_t i = 0; i < kMaxDevices; ++i) {
        if (!previous[i]) {
            continue;
        }
        const int32_t j = m_pAgent->FindBySerial(previous[i]->GetDeviceInfo()->GetSerialNumber());
        if (j < 0 || j >= kMaxDevices) {
            continue; // released with `previous`
        }
        m_slots[j] = std::move(previous[i]);
        if (i == nWasSelected) {
            m_nSelected = j;
        }
    }
    return nResult;
}

bool VLDeviceManager::Enumerate() {
    const int32_t nResult = EnumerateDevices();
    return nResult == kResultOk || nResult == kResultInstallProblem;
}

// 0 until the first enumeration has created the agent.
int32_t VLDeviceManager::GetCount() {
    return m_pAgent ? m_pAgent->GetCount() : 0;
}

bool VLDeviceManager::IsValidIndex(int32_t nIndex) {
    return nIndex >= 0 && nIndex < kMaxDevices && nIndex < GetCount();
}

const C_VLUsbDeviceInfo* VLDeviceManager::GetDeviceInfo(int32_t nIndex) {
    return IsValidIndex(nIndex) ? m_pAgent->GetDeviceInfo(nIndex) : nullptr;
}

const char* VLDeviceManager::GetSerial(int32_t nIndex) {
    const C_VLUsbDeviceInfo* pInfo = GetDeviceInfo(nIndex);
    return pInfo ? pInfo->GetSerialNumber() : nullptr;
}

// Compares whole strings case-sensitively, unlike the agent's FindBySerial, and never returns an
// index at or beyond kMaxDevices.
int32_t VLDeviceManager::IndexOfSerial(const char* szSerial) {
    if (!szSerial) {
        return -1;
    }
    const int32_t nCount = GetCount();
    for (int32_t i = 0; i < nCount && i < kMaxDevices; ++i) {
        const char* szKnown = GetSerial(i);
        if (szKnown && std::string(szKnown) == szSerial) {
            return i;
        }
    }
    return -1;
}

// SelectByIndex takes the re-entrant lock again, so the lookup and the open happen under one hold.
bool VLDeviceManager::SelectBySerial(const char* szSerial) {
    std::lock_guard lock(DeviceManagerLock());
    const int32_t nIndex = IndexOfSerial(szSerial);
    return nIndex >= 0 && SelectByIndex(nIndex);
}

// An empty slot is opened through the agent, which hands over one reference that Adopt keeps. A
// filled slot is selected again without reopening. A failed open leaves the slot and the selection
// unchanged.
bool VLDeviceManager::SelectByIndex(int32_t nIndex) {
    std::lock_guard lock(DeviceManagerLock());
    if (!IsValidIndex(nIndex)) {
        return false;
    }
    if (!m_slots[nIndex]) {
        I_VLUsbDevice* pDevice = nullptr;
        if (m_pAgent->OpenDevice(nIndex, true, &pDevice) != kResultOk) {
            return false;
        }
        m_slots[nIndex] = VLRef<I_VLUsbDevice>::Adopt(pDevice);
    }
    m_nSelected = nIndex;
    return true;
}

bool VLDeviceManager::CloseByIndex(int32_t nIndex) {
    // Never while another thread's command is on the device.
    std::lock_guard lock(DeviceManagerLock());
    if (!IsValidIndex(nIndex)) {
        return false;
    }
    // The selection is cleared only when it was this index: closing 1 while 3 is selected keeps 3.
    // A valid index with an empty slot still returns true.
    if (m_slots[nIndex]) {
        m_slots[nIndex]->Close();
        m_slots[nIndex].Reset();
        int32_t nExpected = nIndex;
        m_nSelected.compare_exchange_strong(nExpected, -1);
    }
    return true;
}

// Borrows the interface without adding a reference, so the pointer stays valid only while the slot
// keeps its reference.
int32_t VLDeviceManager::SlotDisk(int32_t nIndex, I_VLMassStorageDevice*& pDisk) {
    if (nIndex < 0 || nIndex >= kMaxDevices || nIndex >= GetCount() || !m_slots[nIndex]) {
        return kResultNoDevice;
    }
    void* pInterface = nullptr;
    if (m_slots[nIndex]->QueryInterface(kIdMassStorageDevice, &pInterface) != kQueryOk ||
        !pInterface) {
        return kResultNoInterface;
    }
    pDisk = static_cast<I_VLMassStorageDevice*>(pInterface);
    return kResultOk;
}

int32_t VLDeviceManager::SendCommandByIndex(int32_t nIndex, const uint8_t* pBlock,
                                            uint8_t nDirection, uint8_t* pBuffer, uint32_t dwLength,
                                            uint32_t dwTimeoutSeconds, uint16_t wTries,
                                            uint32_t* pdwTransferred) {
    // Callers of this form always supply a full 16-byte block.
    constexpr uint8_t kBlockLength = 16;
    return SendBlockByIndex(nIndex, pBlock, kBlockLength, nDirection, pBuffer, dwLength,
                            dwTimeoutSeconds, wTries, pdwTransferred);
}

int32_t VLDeviceManager::SendBlockByIndex(int32_t nIndex, const uint8_t* pBlock,
                                          uint8_t nBlockLength, uint8_t nDirection,
                                          uint8_t* pBuffer, uint32_t dwLength,
                                          uint32_t dwTimeoutSeconds, uint16_t wTries,
                                          uint32_t* pdwTransferred) {
    // A run's state polling and a stop's halt come from two threads; one command at a time
    // keeps the device's last-error fields whole and the slot open for the command's duration.
    std::lock_guard lock(DeviceManagerLock());
    I_VLMassStorageDevice* pDisk = nullptr;
    const int32_t nResult = SlotDisk(nIndex, pDisk);
    if (nResult != kResultOk) {
        return nResult;
    }
    // The data-in form that reports how much arrived, so that a short answer shows.
    uint32_t dwTransferred = dwLength;
    // Any direction other than kDirectionOut reads. A write leaves dwTransferred at dwLength. A
    // read replaces it with the bytes received, capped at dwLength: 36 received into a 96-byte
    // buffer gives 36.
    const int32_t nSent =
        nDirection == kDirectionOut
            ? pDisk->WriteData(pBlock, nBlockLength, pBuffer, dwLength, dwTimeoutSeconds, wTries)
            : pDisk->ReadDataEx(pBlock, nBlockLength, pBuffer, dwTransferred, dwTimeoutSeconds,
                                wTries);
    // On failure *pdwTransferred is left untouched.
    if (nSent == kResultOk && pdwTransferred) {
        *pdwTransferred = dwTransferred;
    }
    return nSent;
}

int32_t VLDeviceManager::SendCommand(const uint8_t* pBlock, uint8_t nDirection, uint8_t* pBuffer,
                                     uint32_t dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries,
                                     uint32_t* pdwTransferred) {
    // With no selection m_nSelected is -1, which SlotDisk turns into 17.
    return SendCommandByIndex(m_nSelected, pBlock, nDirection, pBuffer, dwLength, dwTimeoutSeconds,
                              wTries, pdwTransferred);
}

// Only the lock wait is bounded. Once the lock is held, SendCommand locks again on this thread
// without waiting, and no transfer count is reported.
int32_t VLDeviceManager::SendCommandWithin(std::chrono::milliseconds maxWait, const uint8_t* pBlock,
                                           uint8_t nDirection, uint8_t* pBuffer, uint32_t dwLength,
                                           uint32_t dwTimeoutSeconds, uint16_t wTries) {
    std::unique_lock lock(DeviceManagerLock(), std::defer_lock);
    if (!TryLockWithin(lock, maxWait)) {
        return kResultDeviceBusy;
    }
    return SendCommand(pBlock, nDirection, pBuffer, dwLength, dwTimeoutSeconds, wTries);
}

// Resolves the serial through the agent's case-insensitive first match and runs query under the
// same lock hold. A null serial or a missing agent gives 17 without calling query.
template <typename Query>
int32_t VLDeviceManager::QueryBySerial(const char* szSerial, Query query) {
    std::lock_guard lock(DeviceManagerLock());
    const int32_t nIndex = m_pAgent && szSerial ? m_pAgent->FindBySerial(szSerial) : -1;
    return nIndex < 0 ? kResultNoDevice : query(nIndex);
}

int32_t VLDeviceManager::SendCommandBySerial(const char* szSerial, const uint8_t* pBlock,
                                             uint8_t nDirection, uint8_t* pBuffer,
                                             uint32_t dwLength, uint32_t dwTimeoutSeconds,
                                             uint16_t wTries, uint32_t* pdwTransferred) {
    return QueryBySerial(szSerial, [&](int32_t nIndex) {
        return SendCommandByIndex(nIndex, pBlock, nDirection, pBuffer, dwLength, dwTimeoutSeconds,
                                  wTries, pdwTransferred);
    });
}

// The value is the one stored by the device's last failed transfer; dwValue is untouched unless 0
// is returned.
int32_t VLDeviceManager::GetLastOsErrorByIndex(int32_t nIndex, uint32_t& dwValue) {
    I_VLMassStorageDevice* pDisk = nullptr;
    const int32_t nResult = SlotDisk(nIndex, pDisk);
    if (nResult == kResultOk) {
        dwValue = pDisk->GetLastOsError();
    }
    return nResult;
}

// Sense key, ASC and ASCQ as packed by PackSense: key 6, ASC 0x29 and ASCQ 0 give 0x062900.
int32_t VLDeviceManager::GetLastSenseByIndex(int32_t nIndex, uint32_t& dwValue) {
    I_VLMassStorageDevice* pDisk = nullptr;
    const int32_t nResult = SlotDisk(nIndex, pDisk);
    if (nResult == kResultOk) {
        dwValue = pDisk->GetLastSense();
    }
    return nResult;
}

int32_t VLDeviceManager::GetLastOsErrorBySerial(const char* szSerial, uint32_t& dwValue) {
    return QueryBySerial(szSerial,
                         [&](int32_t nIndex) { return GetLastOsErrorByIndex(nIndex, dwValue); });
}

int32_t VLDeviceManager::GetLastSenseBySerial(const char* szSerial, uint32_t& dwValue) {
    return QueryBySerial(szSerial,
                         [&](int32_t nIndex) { return GetLastSenseByIndex(nIndex, dwValue); });
}

// -1 without a selection, which yields 17.
int32_t VLDeviceManager::GetLastOsErrorSelected(uint32_t& dwValue) {
    return GetLastOsErrorByIndex(m_nSelected, dwValue);
}

int32_t VLDeviceManager::GetLastSenseSelected(uint32_t& dwValue) {
    return GetLastSenseByIndex(m_nSelected, dwValue);
}

} // namespace zorn::usb
