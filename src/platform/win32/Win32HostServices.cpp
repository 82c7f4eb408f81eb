/*
 * Implements the host services with Win32 calls. Window messages, message boxes, beeps, window
 * updates and debugger output go straight to the matching API, with the opaque window handle cast
 * to HWND. Sleep goes through PreciseSleep, which creates a high-resolution waitable timer for
 * each call and falls back to ::Sleep when that timer cannot be used. ModuleFileName reports the
 * process executable path and LocalTime the local SYSTEMTIME. DefaultHost returns one static
 * instance.
 */
#include "HostServices.hpp"

#include <windows.h>

#include <atomic>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Defined here only when the SDK headers lack the flag, so the timer request still compiles with
// them.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zorn::platform {

namespace {

// Sleep(1) lasts a whole timer tick (up to 15.6 ms) unless the process-wide timer resolution is
// raised, which the driver must not do behind µVision's back. A high-resolution waitable timer
// (Windows 10 1803 and later) waits the time asked for; elsewhere Sleep serves.
void PreciseSleep(uint32_t dwMilliseconds) {
    // Shared by all calls and threads. After one failed timer creation, every later call goes
    // straight to ::Sleep. Relaxed order suffices because the flag only picks a path and guards no
    // other data.
    static std::atomic<bool> bUnavailable{false};
    // A zero wait skips the timer and goes to ::Sleep(0), which only gives up the rest of the time
    // slice.
    if (dwMilliseconds != 0 && !bUnavailable.load(std::memory_order_relaxed)) {
        HANDLE hTimer = ::CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (!hTimer) {
            bUnavailable = true;
        } else {
            LARGE_INTEGER due{};
            // A negative due time counts from now, in 100 ns units. For example, 5 ms becomes
            // -50000.
            due.QuadPart = -static_cast<LONGLONG>(dwMilliseconds) * 10000; // 100 ns, relative
            // The timer is created, set and closed within each call. If setting or waiting fails,
            // the handle is still closed and ::Sleep waits instead.
            const bool bWaited = ::SetWaitableTimer(hTimer, &due, 0, nullptr, nullptr, FALSE) &&
                                 ::WaitForSingleObject(hTimer, INFINITE) == WAIT_OBJECT_0;
            ::CloseHandle(hTimer);
            if (bWaited) {
                return;
            }
        }
    }
    ::Sleep(dwMilliseconds);
}

class Win32HostServices final : public HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override { PreciseSleep(dwMilliseconds); }
    void DebugOutput(const char* szText) override { ::OutputDebugStringA(szText); }
    intptr_t SendMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                          intptr_t lParam) override {
        return ::SendMessageA(static_cast<HWND>(hwnd), uMsg, wParam, lParam);
    }
    bool PostMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                      intptr_t lParam) override {
        // The BOOL result becomes a plain bool.
        return ::PostMessageA(static_cast<HWND>(hwnd), uMsg, wParam, lParam) != FALSE;
    }
    int MessageBoxA(WindowHandle hwndOwner, const char* szText, const char* szCaption,
                    uint32_t uType) override {
        return ::MessageBoxA(static_cast<HWND>(hwndOwner), szText, szCaption, uType);
    }
    void MessageBeep(uint32_t uType) override { ::MessageBeep(uType); }
    void UpdateWindow(WindowHandle hwnd) override { ::UpdateWindow(static_cast<HWND>(hwnd)); }
    std::string ModuleFileName() override {
        char szPath[MAX_PATH] = {};
        const DWORD nLength = ::GetModuleFileNameA(nullptr, szPath, MAX_PATH);
        // GetModuleFileNameA returns MAX_PATH when the path was cut short and 0 on failure. In
        // both cases the result is an empty string rather than a truncated path.
        return std::string(szPath, nLength < MAX_PATH ? nLength : 0);
    }
    LocalTimeValue LocalTime() override {
        SYSTEMTIME time{};
        ::GetLocalTime(&time);
        // The SYSTEMTIME fields map one to one, in order, onto LocalTimeValue.
        return {time.wYear,   time.wMonth,  time.wDay,         time.wHour,
                time.wMinute, time.wSecond, time.wMilliseconds};
    }
};

} // namespace

HostServices& DefaultHost() {
    static Win32HostServices host;
    return host;
}

} // namespace zorn::platform
