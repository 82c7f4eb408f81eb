/*
 * Supplies the Linux host's device source: a sysfs walk over the real /sys and /dev for discovery,
 * and one sg pass-through backend handed to every caller of Backend.
 */
#include "DeviceSource.hpp"
#include "SgTransport.hpp"
#include "SysfsEnumerator.hpp"

namespace zorn::usb {

namespace {

class LinuxDeviceSource final : public DeviceSource {
public:
    std::unique_ptr<C_VLUsbDeviceEnumerator>
    CreateEnumerator(const tagVLSearchRequest& request) override {
        return std::make_unique<SysfsDeviceEnumerator>(request, "/sys", "/dev");
    }
    std::shared_ptr<ScsiBackend> Backend() override { return m_pBackend; }

private:
    std::shared_ptr<ScsiBackend> m_pBackend = std::make_shared<SgBackend>();
};

} // namespace

std::shared_ptr<DeviceSource> HostDeviceSource() {
    // The function-local static is built once, thread-safely, and the same object is returned on
    // every call, so its backend and any recorded access problem are process-wide.
    static const std::shared_ptr<DeviceSource> source = std::make_shared<LinuxDeviceSource>();
    return source;
}

} // namespace zorn::usb
