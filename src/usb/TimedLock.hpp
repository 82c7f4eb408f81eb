#pragma once
// A lock taken within a bounded wait, by polling try_lock. The timed locks of the standard
// library end in pthread_mutex_clocklock, which ThreadSanitizer does not see: it then reports
// every later unlock and every access under that lock as unprotected.

#include <chrono>
#include <thread>

template <class Lock> bool TryLockWithin(Lock& lock, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
