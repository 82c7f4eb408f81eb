#include "HostServices.hpp"

#include <windows.h>

namespace zorn::platform {

namespace {

class Win32HostServices final : public HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override { ::Sleep(dwMilliseconds); }
    void DebugOutput(const char* szText) override { ::OutputDebugStringA(szText); }
    intptr_t SendMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                          intptr_t lParam) override {
        return ::SendMessageA(static_cast<HWND>(hwnd), uMsg, wParam, lParam);
    }
    bool PostMessageA(WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                      intptr_t lParam) override {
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
        return std::string(szPath, nLength < MAX_PATH ? nLength : 0);
    }
    LocalTimeValue LocalTime() override {
        SYSTEMTIME time{};
        ::GetLocalTime(&time);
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
