#pragma once
// The two process-wide discovery locks, both re-entrant for the owning thread. When both are
// held, the device-manager lock is taken first.

#include <mutex>

namespace zorn::usb {

std::recursive_mutex& AgentLock();
std::recursive_mutex& DeviceManagerLock();

// Scoped guard of every agent operation.
class C_VLUsbDeviceAgentThreadLock {
public:
    C_VLUsbDeviceAgentThreadLock() : m_lock(AgentLock()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

} // namespace zorn::usb
