#pragma once
// Plays µVision for a driver context: hands over its window, message number, callback, PC
// variable and breakpoint list, records what the driver sends, posts and calls back, and
// answers message boxes from a script. The target is the virtual emulator running the sdcc
// program banks.c.

#include "DriverContext.hpp"
#include "ScsiTransport.hpp"
#include "SimDeviceSource.hpp"

#include <deque>
#include <functional>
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
    // Runs while a sent message is handled, as µVision's window thread handles it.
    std::function<void()> onSend;
    int nBeeps = 0;
    int nRepaints = 0;
};

// The test programs as flash images (0xFF where they have no bytes).
std::vector<uint8_t> BanksImage();
std::vector<uint8_t> RunsImage();

class UvSession {
public:
    // An emulator with the program in flash (banks.c unless given); `bOnBus` false starts with
    // no emulator attached.
    explicit UvSession(bool bOnBus = true, const std::vector<uint8_t>& program = BanksImage());
    ~UvSession();

    // Hands over the handles (items 10, 17, 18, 14, 15), then starts (group 1).
    uint32_t Start();
    // Single steps until the program reaches spin(); false when it does not within a bound.
    bool RunToSpin();
    // The log since the last call, and clears it.
    std::vector<sim::CommandRecord> TakeLog();

    uint32_t Read(uint32_t dwAddress, std::vector<uint8_t>& bytes, uint32_t dwCount);
    uint32_t Write(uint32_t dwAddress, const std::vector<uint8_t>& bytes);

    // A µVision breakpoint at a code address, set as µVision sets one: the record is created
    // enabled (or not) and appended to the list, marked (AG_BreakFunc 1) and, when enabled,
    // activated (AG_BpInfo 11).
    agdi::BreakpointRecord& AddBreakpoint(uint16_t wAddress, uint32_t dwPassCount = 1,
                                          uint32_t dwKind = 0, const char* szCommand = nullptr,
                                          bool bEnabled = true);
    // The target's own register or memory byte, read past the driver.
    uint8_t TargetSfr(uint8_t nAddress);
    uint8_t TargetData(uint8_t nAddress);

    // Sees every request on its way to the emulator, on the thread that sends it (a test that
    // holds a command up, as a hung device would). Set it while no other thread sends.
    std::function<void(const usb::ScsiRequest&)> onRequest;

    static std::vector<HostCall> calls;
    // Runs inside the host callback after it is recorded (a test playing µVision's reaction).
    static std::function<void(const HostCall&)> onCall;
    std::deque<agdi::BreakpointRecord> breakpoints;
    UvHost host;
    platform::ScopedHost scope{host};
    std::shared_ptr<sim::VirtualEmulator> emulator;
    std::unique_ptr<debugger::DriverContext> driver;
    uint32_t dwHostPc = 0;
    agdi::BreakpointRecord* pBpHead = nullptr;
    std::string standardOutput;
    std::vector<uint8_t> image;
};

// Classifying the emulator's command log.
bool IsControl(const sim::CommandRecord& record, uint8_t nMode);
bool IsPcRead(const sim::CommandRecord& record);
struct BreakpointCommand {
    uint32_t dwAddress;
    uint8_t nSlot;
    uint8_t nAction;
    bool operator==(const BreakpointCommand&) const = default;
};
std::vector<BreakpointCommand> BreakpointCommands(const std::vector<sim::CommandRecord>& log);
size_t CountControl(const std::vector<sim::CommandRecord>& log, uint8_t nMode);

} // namespace zorn::driver_test
