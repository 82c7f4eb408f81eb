#pragma once
// The two process-wide discovery locks, both re-entrant for the owning thread. When both are
// held, the device-manager lock is taken first. The device-manager lock also admits one command
// at a time; a caller that must not wait for a hung one waits for it a bounded time.

#include <mutex>

namespace zorn::usb {

std::recursive_mutex& AgentLock();
std::recursive_timed_mutex& DeviceManagerLock();

// Scoped guard of every agent operation.
class C_VLUsbDeviceAgentThreadLock {
public:
    C_VLUsbDeviceAgentThreadLock() : m_lock(AgentLock()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

} // namespace zorn::usb
