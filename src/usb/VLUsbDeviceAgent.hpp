#pragma once
// The agent keeps the list of known emulators across enumerations, keyed by serial number
// (compared case-insensitively), and owns one reference to each device object. The list only
// changes when Enumerate is called.

#include "DeviceSource.hpp"
#include "VLDeviceIdentifier.hpp"
#include "VLRef.hpp"
#include "VLSearchRequest.hpp"
#include "VLUsbDeviceEnumerator.hpp"
#include "VLUsbInterfaces.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorn::usb {

class I_VLUsbDeviceAgent {
public:
    // Deletes the agent.
    virtual void Destroy() = 0;
    // Refreshes the list: 0, 0x300 (a candidate had an installation problem), 0x101, 6 or 9.
    virtual int32_t Enumerate(const tagVLSearchRequest& request) = 0;
    virtual int32_t GetCount() = 0;
    // The device's own record, or nullptr for an invalid index.
    virtual const C_VLUsbDeviceInfo* GetDeviceInfo(int32_t nIndex) = 0;
    // First index whose serial equals the text, ignoring case; -1 when none.
    virtual int32_t FindBySerial(const char* szSerial) = 0;
    // 6 for an invalid index; with bOpen the device is (re)opened first and a failure returned.
    // On 0, *ppDevice holds a new reference.
    virtual int32_t OpenDevice(int32_t nIndex, bool bOpen, I_VLUsbDevice** ppDevice) = 0;

protected:
    virtual ~I_VLUsbDeviceAgent() = default;
};

struct tagVLUsbDeviceContext {
    VLRef<I_VLUsbDevice> pDevice;
    int bPresent = 0;
};

class C_VLUsbDeviceAgent : public I_VLUsbDeviceAgent {
public:
    void Destroy() override { delete this; }
    int32_t Enumerate(const tagVLSearchRequest& request) override;
    int32_t GetCount() override;
    const C_VLUsbDeviceInfo* GetDeviceInfo(int32_t nIndex) override;
    int32_t FindBySerial(const char* szSerial) override;
    int32_t OpenDevice(int32_t nIndex, bool bOpen, I_VLUsbDevice** ppDevice) override;

protected:
    ~C_VLUsbDeviceAgent() override;

    virtual std::unique_ptr<C_VLUsbDeviceEnumerator>
    CreateEnumerator(const tagVLSearchRequest& request) = 0;
    virtual std::unique_ptr<I_VLDeviceIdentifier>
    CreateIdentifier(const tagVLSearchRequest& request) = 0;
    // A new device with one reference (owned by the caller), as its internal interface.
    virtual I_VLUsbDeviceInternal* CreateDevice(const C_VLUsbDeviceInfo& info) = 0;

    void ReleaseAll();
    void PurgeAbsent();

private:
    bool IsValidIndex(int32_t nIndex) const;
    int32_t FindLastBySerial(const std::string& szSerial) const;
    void Visit(const C_VLUsbDeviceInfo& info, I_VLDeviceIdentifier& identifier);

    std::vector<tagVLUsbDeviceContext> m_contexts;
    std::optional<tagVLSearchRequest> m_lastRequest; // none yet: the first request differs
    int32_t m_nLogMode = 0;
    std::string m_szLogFolder;
};

class C_VLMassStorageDeviceAgent final : public C_VLUsbDeviceAgent {
public:
    explicit C_VLMassStorageDeviceAgent(std::shared_ptr<DeviceSource> pSource)
        : m_pSource(std::move(pSource)) {}

protected:
    std::unique_ptr<C_VLUsbDeviceEnumerator>
    CreateEnumerator(const tagVLSearchRequest& request) override;
    std::unique_ptr<I_VLDeviceIdentifier>
    CreateIdentifier(const tagVLSearchRequest& request) override;
    I_VLUsbDeviceInternal* CreateDevice(const C_VLUsbDeviceInfo& info) override;

private:
    ~C_VLMassStorageDeviceAgent() override = default;
    std::shared_ptr<DeviceSource> m_pSource;
};

// Case-insensitive equality of serial numbers.
bool SameSerial(const std::string& a, const std::string& b);

} // namespace zorn::usb
