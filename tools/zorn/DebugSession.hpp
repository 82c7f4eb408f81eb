#pragma once
// The CLI's stand-in for µVision: it hands the driver core a window, a message number and a
// callback, starts it and collects what the core reports, so the device commands see the
// target exactly as the IDE does.

#include "DriverContext.hpp"

#include <deque>
#include <memory>
#include <string>

namespace zorn::cli {

// Memory spaces by their command-line names.
struct MemorySpace {
    const char* szName;
    uint32_t dwPrefix; // address prefix in the top byte
    uint32_t dwFirst;  // first offset
    uint32_t dwEnd;    // one past the last offset
};
// nullptr for an unknown name.
const MemorySpace* FindSpace(const std::string& szName);
// "code, xdata, idata, data, sfr"
std::string SpaceNames();
// The space of that name and an address inside it: 0, or the command's exit code after the
// error is printed.
int ResolveAddress(const std::string& szSpace, const std::string& szAddress,
                   const MemorySpace*& pSpace, uint32_t& dwAddress);

// A number written in decimal or, with "0x", in hexadecimal; false unless it is whole and at
// most `dwMax`.
bool ParseNumber(const std::string& szText, uint32_t dwMax, uint32_t& dwValue);

class DebugSession {
public:
    DebugSession();
    ~DebugSession(); // uninitialises the driver, as µVision does when debugging ends

    // Starts debugging: 0, or the command's exit code after the error is printed when no
    // emulator answers.
    int Open();
    debugger::DriverContext& Driver() { return *m_pDriver; }
    // Sets and enables an execution breakpoint at a code address as the IDE does; false when
    // the driver refused it (all four user breakpoints taken).
    bool AddBreakpoint(uint16_t wAddress);
    // Takes the breakpoint at a code address out again, as the IDE's kill does.
    void RemoveBreakpoint(uint16_t wAddress);
    // What the driver printed for the user's output window since the last call.
    std::string TakeOutput();

private:
    class Host;
    std::unique_ptr<Host> m_pHost;
    std::unique_ptr<debugger::DriverContext> m_pDriver;
    uint32_t m_dwHostPc = 0;
    // The IDE's breakpoint list: records keep their addresses while the session lives.
    std::deque<agdi::BreakpointRecord> m_breakpoints;
    agdi::BreakpointRecord* m_pBpHead = nullptr;
};

} // namespace zorn::cli
