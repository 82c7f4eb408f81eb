/*
 * Keeps the process-wide current HostServices in one atomic pointer and forwards every default
 * service to the platform's own instance. Host() reads that pointer on each call and falls back to
 * DefaultHost() while it is null. SetHost swaps the pointer, so a ScopedHost can put the previous
 * value back.
 */
#include "HostServices.hpp"

#include <atomic>
#include <chrono>

namespace zorn::platform {

namespace {

// Null stands for the platform's own instance; nothing here owns the object pointed to.
std::atomic<HostServices*> currentHost{nullptr};

} // namespace

// The platform's own implementation overrides all of these, so falling through never loops.
intptr_t HostServices::SendMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                                    intptr_t lParam) {
    return DefaultHost().SendMessageA(hwnd, uMsg, wParam, lParam);
}

bool HostServices::PostMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                                intptr_t lParam) {
    return DefaultHost().PostMessageA(hwnd, uMsg, wParam, lParam);
}

int HostServices::MessageBoxA(WindowHandle hwndOwner, const char* szText, const char* szCaption,
                              uint32_t uType) {
    return DefaultHost().MessageBoxA(hwndOwner, szText, szCaption, uType);
}

void HostServices::MessageBeep(uint32_t uType) {
    DefaultHost().MessageBeep(uType);
}

void HostServices::UpdateWindow(WindowHandle hwnd) {
    DefaultHost().UpdateWindow(hwnd);
}

std::string HostServices::ModuleFileName() {
    return DefaultHost().ModuleFileName();
}

LocalTimeValue HostServices::LocalTime() {
    return DefaultHost().LocalTime();
}

// The same steady clock on every platform, so no implementation needs to override it.
uint64_t HostServices::MonotonicMicroseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

HostServices& Host() {
    HostServices* pHost = currentHost.load();
    return pHost ? *pHost : DefaultHost();
}

HostServices* SetHost(HostServices* pHost) {
    HostServices* pPrevious = currentHost.exchange(pHost);
    // A null previous value comes back as the default instance, so the caller always gets a usable
    // pointer. Restoring that pointer stores the default instance explicitly, which Host() treats
    // the same as null.
    return pPrevious ? pPrevious : &DefaultHost();
}

} // namespace zorn::platform
