#pragma once
// Walks one source of candidate disks and yields one device record per candidate. Each
// platform (and the virtual emulator) supplies its own walk.

#include "VLSearchRequest.hpp"
#include "VLUsbDeviceInfo.hpp"

#include <memory>

namespace zorn::usb {

class C_VLUsbDeviceEnumerator {
public:
    explicit C_VLUsbDeviceEnumerator(const tagVLSearchRequest& request) : m_request(request) {}
    virtual ~C_VLUsbDeviceEnumerator() = default;

    // Starts the walk; false when the device list cannot be started.
    virtual bool Begin() = 0;
    // The next candidate, or nullptr at the end.
    virtual std::unique_ptr<C_VLUsbDeviceInfo> Next() = 0;
    // Frees the walk's resources; returns 1.
    virtual int32_t End() = 0;

    // 0, or 0x300 once a candidate was rejected for a device-installation problem.
    int32_t GetStatus() const { return m_nStatus; }
    void SetStatus(int32_t nStatus) { m_nStatus = nStatus; }

protected:
    // A record carrying the request's kind, values and SCSI texts; the walk adds the rest.
    std::unique_ptr<C_VLUsbDeviceInfo> NewInfo() const;

    tagVLSearchRequest m_request;

private:
    int32_t m_nStatus = 0;
};

} // namespace zorn::usb
