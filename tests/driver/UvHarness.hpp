#pragma once
// Plays µVision for a driver context: hands over its window, message number, callback, PC
// variable and breakpoint list, records what the driver sends, posts and calls back, and
// answers message boxes from a script. The target is the virtual emulator running the sdcc
// program banks.c.

#include "DriverContext.hpp"
#include "SimDeviceSource.hpp"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zorn::driver_test {

constexpr uint32_t kHostMsg = 0x0400 + 77;

struct HostMessage {
    uintptr_t wParam = 0;
    std::string szText; // wParam 6 and 12
    bool bPosted = false;
};

struct HostCall {
    int nCode = 0;
    void* pArg = nullptr;
    std::string szText; // code 4
};

class UvHost final : public platform::HostServices {
public:
    void Sleep(uint32_t) override {}
    void DebugOutput(const char* szText) override { debugLines.emplace_back(szText); }
    intptr_t SendMessageA(platform::WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                          intptr_t lParam) override;
    bool PostMessageA(platform::WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                      intptr_t lParam) override;
    int MessageBoxA(platform::WindowHandle, const char* szText, const char* szCaption,
                    uint32_t uType) override;
    void MessageBeep(uint32_t) override { ++nBeeps; }
    void UpdateWindow(platform::WindowHandle) override { ++nRepaints; }

    // The wParams of the messages, in order.
    std::vector<uintptr_t> Params() const;

    std::vector<HostMessage> messages;
    std::vector<std::string> debugLines;
    std::vector<std::string> boxes; // "caption|text"
    std::deque<int> answers;        // scripted buttons; OK when empty
    int nBeeps = 0;
    int nRepaints = 0;
};

class UvSession {
public:
    // An emulator with banks.c in flash; `bOnBus` false starts with no emulator attached.
    explicit UvSession(bool bOnBus = true);
    ~UvSession();

    // Hands over the handles (items 10, 17, 18, 14, 15), then starts (group 1).
    uint32_t Start();
    // Single steps until the program reaches spin(); false when it does not within a bound.
    bool RunToSpin();
    // The log since the last call, and clears it.
    std::vector<sim::CommandRecord> TakeLog();

    uint32_t Read(uint32_t dwAddress, std::vector<uint8_t>& bytes, uint32_t dwCount);
    uint32_t Write(uint32_t dwAddress, const std::vector<uint8_t>& bytes);

    static std::vector<HostCall> calls;
    UvHost host;
    platform::ScopedHost scope{host};
    std::shared_ptr<sim::VirtualEmulator> emulator;
    std::unique_ptr<debugger::DriverContext> driver;
    uint32_t dwHostPc = 0;
    agdi::BreakpointRecord* pBpHead = nullptr;
    std::string standardOutput;
    std::vector<uint8_t> image;
};

// The test program as a flash image (0xFF where it has no bytes).
std::vector<uint8_t> BanksImage();

} // namespace zorn::driver_test
