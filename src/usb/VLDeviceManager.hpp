#pragma once
// What the rest of the driver calls to find emulators, select one and send it command blocks.
// Slots hold a device reference per agent index for the emulators opened here; a slot follows
// its emulator to a new index when an enumeration reorders the list.

#include "DeviceSource.hpp"
#include "VLRef.hpp"
#include "VLSearchRequest.hpp"
#include "VLUsbDeviceAgent.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zorn::usb {

// Direction argument of SendCommand.
constexpr uint8_t kDirectionIn = 0;
constexpr uint8_t kDirectionOut = 1;

class VLDeviceManager {
public:
    static constexpr int32_t kMaxDevices = 32;

    // Without a source the manager uses the current one (DeviceSource.hpp) when it creates its
    // agent on first use.
    explicit VLDeviceManager(std::shared_ptr<DeviceSource> pSource = nullptr);
    VLDeviceManager(const VLDeviceManager&) = delete;
    VLDeviceManager& operator=(const VLDeviceManager&) = delete;

    // Sends to the selected emulator; 17 when none is selected. On success *pdwTransferred (when
    // given) receives the byte count of the data phase the device delivered or took.
    virtual int32_t SendCommand(const uint8_t* pBlock, uint8_t nDirection, uint8_t* pBuffer,
                                uint32_t dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries,
                                uint32_t* pdwTransferred = nullptr);
    // SendCommand that waits at most `maxWait` for another thread's command to end first;
    // kResultDeviceBusy when it did not.
    int32_t SendCommandWithin(std::chrono::milliseconds maxWait, const uint8_t* pBlock,
                              uint8_t nDirection, uint8_t* pBuffer, uint32_t dwLength,
                              uint32_t dwTimeoutSeconds, uint16_t wTries);
    // Each writes the value and returns 0; 17 for an unknown serial, invalid index or empty
    // slot; 9 when the device lacks the mass-storage interface.
    virtual int32_t GetLastOsErrorBySerial(const char* szSerial, uint32_t& dwValue);
    virtual int32_t GetLastOsErrorByIndex(int32_t nIndex, uint32_t& dwValue);
    virtual int32_t GetLastOsErrorSelected(uint32_t& dwValue);
    virtual int32_t GetLastSenseBySerial(const char* szSerial, uint32_t& dwValue);
    virtual int32_t GetLastSenseByIndex(int32_t nIndex, uint32_t& dwValue);
    virtual int32_t GetLastSenseSelected(uint32_t& dwValue);
    // Releases every slot, then destroys the agent.
    virtual ~VLDeviceManager();
    // Refreshes the list; returns the agent's code (16 when there is no agent).
    virtual int32_t EnumerateDevices();
    virtual bool EnsureAgent();
    virtual void BuildRequest(tagVLSearchRequest& request) const;
    virtual int32_t SendCommandBySerial(const char* szSerial, const uint8_t* pBlock,
                                        uint8_t nDirection, uint8_t* pBuffer, uint32_t dwLength,
                                        uint32_t dwTimeoutSeconds, uint16_t wTries,
                                        uint32_t* pdwTransferred = nullptr);
    virtual int32_t SendCommandByIndex(int32_t nIndex, const uint8_t* pBlock, uint8_t nDirection,
                                       uint8_t* pBuffer, uint32_t dwLength,
                                       uint32_t dwTimeoutSeconds, uint16_t wTries,
                                       uint32_t* pdwTransferred = nullptr);
    // SendCommandByIndex with a block of its own length (1-16 bytes), for raw blocks typed by a
    // user: the transport takes exactly these bytes, never any beyond them.
    int32_t SendBlockByIndex(int32_t nIndex, const uint8_t* pBlock, uint8_t nBlockLength,
                             uint8_t nDirection, uint8_t* pBuffer, uint32_t dwLength,
                             uint32_t dwTimeoutSeconds, uint16_t wTries,
                             uint32_t* pdwTransferred = nullptr);

    bool SetScsiIdentity(const char* szVendor, const char* szProduct);
    // True when the agent's code is 0 or 0x300.
    bool Enumerate();
    int32_t GetCount();
    // nullptr for an invalid index.
    const char* GetSerial(int32_t nIndex);
    const C_VLUsbDeviceInfo* GetDeviceInfo(int32_t nIndex);
    // Exact, case-sensitive match.
    bool SelectBySerial(const char* szSerial);
    bool SelectByIndex(int32_t nIndex);
    bool CloseByIndex(int32_t nIndex);
    int32_t GetSelectedIndex() const { return m_nSelected; }

private:
    bool IsValidIndex(int32_t nIndex);
    // Exact match, as selection by serial wants it.
    int32_t IndexOfSerial(const char* szSerial);
    // 0 with the mass-storage interface of the device in the slot, 17 or 9 otherwise.
    int32_t SlotDisk(int32_t nIndex, I_VLMassStorageDevice*& pDisk);
    template <typename Query> int32_t QueryBySerial(const char* szSerial, Query query);

    std::shared_ptr<DeviceSource> m_pSource;
    I_VLUsbDeviceAgent* m_pAgent = nullptr;
    VLRef<I_VLUsbDevice> m_slots[kMaxDevices];
    std::string m_szScsiVendor;
    std::string m_szScsiProduct;
    std::atomic<int32_t> m_nSelected{-1};
};

} // namespace zorn::usb
