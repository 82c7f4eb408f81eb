/*
 * Function-local statics give each lock one process-wide instance, built on first call.
 */
#include "VLLocks.hpp"

namespace zorn::usb {

std::recursive_mutex& AgentLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_timed_mutex& DeviceManagerLock() {
    static std::recursive_timed_mutex lock;
    return lock;
}

} // namespace zorn::usb
