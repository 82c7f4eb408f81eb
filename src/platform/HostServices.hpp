#pragma once
// What the driver asks of the host operating system and of the debugger's main window, behind
// one small interface so that tests can run with a fake clock, capture window messages and
// debugger output, and script the answers of message boxes. One instance is current for the
// whole process; it starts as the platform's own implementation.

#include <cstdint>
#include <string>

namespace zorn::platform {

// A window of the host (HWND on Windows); opaque everywhere else.
using WindowHandle = void*;

// Message box styles and answers, with the values Windows gives them.
constexpr uint32_t kMbOk = 0x00;
constexpr uint32_t kMbOkCancel = 0x01;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// The default beep of MessageBeep.
constexpr uint32_t kBeepDefault = 0x00;
// Asks a window to close.
constexpr uint32_t kMsgClose = 0x0010;

struct LocalTimeValue {
    uint16_t wYear = 0;
    uint16_t wMonth = 0; // 1-12
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

class HostServices {
public:
    virtual ~HostServices() = default;

    // Blocks the calling thread for the given time.
    virtual void Sleep(uint32_t dwMilliseconds) = 0;
    // Writes one line of text to the operating system's debugger output.
    virtual void DebugOutput(const char* szText) = 0;

    // The services below fall through to the platform's own implementation unless a host
    // (a test, the CLI) overrides them.

    // Delivers a message and waits until the window has handled it.
    virtual intptr_t SendMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                                  intptr_t lParam);
    // Queues a message for the window and returns at once.
    virtual bool PostMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam);
    // Shows a modal message box; returns the button pressed (kIdOk, kIdCancel, ...).
    virtual int MessageBoxA(WindowHandle hwndOwner, const char* szText, const char* szCaption,
                            uint32_t uType);
    virtual void MessageBeep(uint32_t uType);
    // Repaints the window at once.
    virtual void UpdateWindow(WindowHandle hwnd);
    // File name of the program this process runs (the debugger's executable for the DLL).
    virtual std::string ModuleFileName();
    virtual LocalTimeValue LocalTime();
    // A monotonic clock in microseconds from an arbitrary origin; paces the virtual target.
    virtual uint64_t MonotonicMicroseconds();
};

// The platform's own implementation (Win32 or POSIX).
HostServices& DefaultHost();

// The current instance. Thread-safe.
HostServices& Host();

// Makes `pHost` current and returns the previous current instance; nullptr restores the
// platform's own. The caller keeps ownership and keeps the object alive while it is current.
HostServices* SetHost(HostServices* pHost);

// Installs a host for the lifetime of a scope (tests), restoring the previous one afterwards.
class ScopedHost {
public:
    explicit ScopedHost(HostServices& host) : m_pPrevious(SetHost(&host)) {}
    ~ScopedHost() { SetHost(m_pPrevious); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    HostServices* m_pPrevious;
};

} // namespace zorn::platform
