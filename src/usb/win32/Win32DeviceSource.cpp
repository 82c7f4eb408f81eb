/*
 * Provides the Windows device source. Each enumerator it creates walks USB storage interfaces,
 * sharing one real-registry view and getting the current OS major version. The backend is SPTI
 * over the system calls. HostDeviceSource builds one instance on its first call and returns that
 * same instance afterwards.
 */
#include "DeviceSource.hpp"
#include "SptiTransport.hpp"
#include "VLMassStorageDeviceEnumerator.hpp"
#include "Win32Registry.hpp"

namespace zorn::usb {

namespace {

class Win32DeviceSource final : public DeviceSource {
public:
    std::unique_ptr<C_VLUsbDeviceEnumerator>
    CreateEnumerator(const tagVLSearchRequest& request) override {
        return std::make_unique<C_VLMassStorageDeviceEnumerator>(request, m_pRegistry,
                                                                 OsMajorVersion());
    }
    std::shared_ptr<ScsiBackend> Backend() override { return m_pBackend; }

private:
    static uint32_t OsMajorVersion() { return LOBYTE(LOWORD(GetVersion())); }

    std::shared_ptr<RegistryView> m_pRegistry = std::make_shared<Win32Registry>();
    std::shared_ptr<ScsiBackend> m_pBackend = std::make_shared<SptiBackend>(SystemDeviceIo());
};

} // namespace

std::shared_ptr<DeviceSource> HostDeviceSource() {
    static const std::shared_ptr<DeviceSource> source = std::make_shared<Win32DeviceSource>();
    return source;
}

} // namespace zorn::usb
