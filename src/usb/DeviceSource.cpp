/*
 * Keeps the process-wide device source under a mutex; CurrentDeviceSource returns the one set or
 * else HostDeviceSource(), which it calls after releasing the lock.
 */
#include "DeviceSource.hpp"

#include <mutex>

namespace zorn::usb {

namespace {

std::mutex sourceMutex;
std::shared_ptr<DeviceSource> currentSource;

} // namespace

std::shared_ptr<DeviceSource> CurrentDeviceSource() {
    {
        std::lock_guard lock(sourceMutex);
        if (currentSource) {
            return currentSource;
        }
    }
    return HostDeviceSource();
}

void SetCurrentDeviceSource(std::shared_ptr<DeviceSource> pSource) {
    std::lock_guard lock(sourceMutex);
    currentSource = std::move(pSource);
}

} // namespace zorn::usb
