/*
 * Implements the host services for POSIX systems. Sleep uses the standard thread library, and
 * debugger output and message boxes go to stderr. Window messages, beeps and window updates do
 * nothing. The executable path is read from /proc/self/exe, and local time is split out of the
 * system clock. DefaultHost gives out a single function-local static instance.
 */
#include "HostServices.hpp"

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace zorn::platform {

namespace {

// POSIX has no debugger window: messages reach nobody, a message box is a line on stderr that
// takes its default button, and debugger output goes where a developer looks (stderr).
class PosixHostServices final : public HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
    }
    void DebugOutput(const char* szText) override { std::fputs(szText, stderr); }
    intptr_t SendMessageA(WindowHandle, uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool PostMessageA(WindowHandle, uint32_t, uintptr_t, intptr_t) override { return false; }
    int MessageBoxA(WindowHandle, const char* szText, const char* szCaption, uint32_t) override {
        // A null caption or text prints as an empty string, so "%s" is never handed a null
        // pointer.
        std::fprintf(stderr, "%s: %s\n", szCaption ? szCaption : "", szText ? szText : "");
        // No user is ever asked, so every caller receives the OK answer.
        return kIdOk;
    }
    void MessageBeep(uint32_t) override {}
    void UpdateWindow(WindowHandle) override {}
    std::string ModuleFileName() override {
        char szPath[PATH_MAX] = {};
        // readlink writes no terminator and returns the byte count, or -1 on error. The string is
        // built from that count, and an error or a zero count gives an empty path.
        const ssize_t nLength = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
        return nLength > 0 ? std::string(szPath, size_t(nLength)) : std::string();
    }
    LocalTimeValue LocalTime() override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t tNow = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&tNow, &local);
        // Milliseconds within the current second. For example, 1234567 ms since the epoch gives
        // 567.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
        // tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 becomes month 1.
        return {uint16_t(local.tm_year + 1900),
                uint16_t(local.tm_mon + 1),
                uint16_t(local.tm_mday),
                uint16_t(local.tm_hour),
                uint16_t(local.tm_min),
                uint16_t(local.tm_sec),
                uint16_t(ms.count())};
    }
};

} // namespace

HostServices& DefaultHost() {
    // A function-local static is built on the first call, and every later call returns that same
    // object.
    static PosixHostServices host;
    return host;
}

} // namespace zorn::platform
