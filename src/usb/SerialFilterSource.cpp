/*
 * Wraps another device source so that its enumerators yield only candidates whose serial number
 * equals a given text. FilterSource creates the inner enumerator and wraps it in a
 * FilterEnumerator, which forwards Begin and End and skips non-matching entries in Next. Backend
 * is the inner source's own, so matched paths open exactly as they would without the filter.
 */
#include "SerialFilterSource.hpp"

namespace zorn::usb {

namespace {

class FilterEnumerator final : public C_VLUsbDeviceEnumerator {
public:
    FilterEnumerator(const tagVLSearchRequest& request,
                     std::unique_ptr<C_VLUsbDeviceEnumerator> pInner, const std::string& szSerial)
        : C_VLUsbDeviceEnumerator(request), m_pInner(std::move(pInner)), m_szSerial(szSerial) {}

    bool Begin() override { return m_pInner->Begin(); }
    std::unique_ptr<C_VLUsbDeviceInfo> Next() override {
        // Non-matching entries are dropped. Once the inner list runs out, its status is copied so
        // a caller can see why the enumeration ended.
        for (auto pInfo = m_pInner->Next(); pInfo; pInfo = m_pInner->Next()) {
            if (m_szSerial == pInfo->GetSerialNumber()) {
                return pInfo;
            }
        }
        SetStatus(m_pInner->GetStatus());
        return nullptr;
    }
    int32_t End() override { return m_pInner->End(); }

private:
    std::unique_ptr<C_VLUsbDeviceEnumerator> m_pInner;
    const std::string m_szSerial;
};

class FilterSource final : public DeviceSource {
public:
    FilterSource(std::shared_ptr<DeviceSource> pInner, std::string szSerial)
        : m_pInner(std::move(pInner)), m_szSerial(std::move(szSerial)) {}

    std::unique_ptr<C_VLUsbDeviceEnumerator>
    CreateEnumerator(const tagVLSearchRequest& request) override {
        auto pInner = m_pInner->CreateEnumerator(request);
        if (!pInner) {
            // A failed inner creation stays a failure rather than becoming an empty filter.
            return nullptr;
        }
        return std::make_unique<FilterEnumerator>(request, std::move(pInner), m_szSerial);
    }
    std::shared_ptr<ScsiBackend> Backend() override { return m_pInner->Backend(); }

private:
    std::shared_ptr<DeviceSource> m_pInner;
    const std::string m_szSerial;
};

} // namespace

std::shared_ptr<DeviceSource> SerialFilterSource(std::shared_ptr<DeviceSource> pInner,
                                                 std::string szSerial) {
    return std::make_shared<FilterSource>(std::move(pInner), std::move(szSerial));
}

} // namespace zorn::usb
