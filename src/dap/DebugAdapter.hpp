#pragma once
// `zorn dap`'s adapter: the Debug Adapter Protocol's requests served by the source engine. One
// thread (8051 "main"); stops become `stopped` events, the target's serial output becomes
// `output` events, and variables are read only when the editor expands them.

#include "DapServer.hpp"
#include "SourceEngine.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zorn::dap {

// What a launch configuration asks for.
struct LaunchArguments {
    std::string szProgram;               // PROGRAM.ihx
    std::string szCdb;                   // empty: PROGRAM.cdb beside it
    std::vector<std::string> sourceDirs; // where the C files are, after the cdb's folder
    std::string szChip;                  // empty: the emulator's own
    bool bSim = false;                   // the virtual emulator instead of a USB one
    std::string szSimState;              // the virtual emulator's state file; empty: the default
    std::string szProjectDir;            // Km40ProjCfg.ini with the chip's options
    std::string szConfDir;               // zorn.ini and Zorn.conf; empty: the installed ones
    bool bStopOnEntry = false;           // stop at main instead of running
};

// Opens and closes the target the engine debugs (the CLI flashes and connects; tests may fake).
class TargetOpener {
public:
    virtual ~TargetOpener() = default;
    // nullptr with the reason when no target can be had.
    virtual sourcedebug::TargetPort* Open(const LaunchArguments& arguments,
                                          std::string& szError) = 0;
    // Ends the session; what went wrong on the way out (a state that could not be saved), or "".
    virtual std::string Close() = 0;
};

class DebugAdapter {
public:
    DebugAdapter(Server& server, TargetOpener& opener);
    ~DebugAdapter();
    DebugAdapter(const DebugAdapter&) = delete;
    DebugAdapter& operator=(const DebugAdapter&) = delete;

private:
    // What a DAP variablesReference stands for while the target is stopped.
    struct Handle {
        uint32_t nFrame = 0;
        bool bRegisters = false;
        sourcedebug::VariableRef ref = 0;
    };

    void Register();
    sourcedebug::SourceEngine& Engine();
    nlohmann::json Initialize(Request& request);
    nlohmann::json Launch(Request& request);
    nlohmann::json SetBreakpoints(Request& request);
    nlohmann::json SetFunctionBreakpoints(Request& request);
    nlohmann::json ConfigurationDone(Request& request);
    nlohmann::json StackTrace(Request& request);
    nlohmann::json Scopes(Request& request);
    nlohmann::json Variables(Request& request);
    nlohmann::json SetVariable(Request& request);
    nlohmann::json Evaluate(Request& request);
    nlohmann::json ReadMemory(Request& request);
    nlohmann::json Pause(Request& request);
    nlohmann::json Disconnect(Request& request);

    enum class Motion { Continue, Next, StepIn, StepOut, StepInstruction, ToMain };
    // Answers the request, runs the target and reports where it stopped.
    nlohmann::json Run(Request& request, Motion motion);
    sourcedebug::StopInfo Move(Motion motion, int64_t nSeq);
    void ReportStop(const sourcedebug::StopInfo& stop, bool bEntry);
    // Tells the editor about breakpoints whose state changed because others were set.
    void ReportBreakpointChanges();
    void OnArrival(const std::string& szCommand);
    void EndSession();

    nlohmann::json BreakpointJson(const sourcedebug::BreakpointInfo& breakpoint) const;
    nlohmann::json SourceJson(const sourcedebug::SourcePosition& where) const;
    nlohmann::json VariableJson(const sourcedebug::Variable& variable, uint32_t nFrame);
    uint32_t NewHandle(const Handle& handle);
    const Handle& FindHandle(int64_t nReference) const;
    std::string FileInProgram(const std::string& szPath) const;
    // Lines as the client counts them, from and to the engine's 1-based ones.
    int64_t ClientLine(uint32_t nLine) const { return nLine - (m_bLinesStartAt1 ? 0 : 1); }
    uint32_t EngineLine(int64_t nLine) const;

    Server& m_server;
    TargetOpener& m_opener;
    std::unique_ptr<sourcedebug::SourceEngine> m_pEngine;
    bool m_bLinesStartAt1 = true;
    bool m_bStopOnEntry = false;
    std::vector<Handle> m_handles;  // index + 1 is the reference
    std::map<int, bool> m_reported; // breakpoint id: verified, as the editor last heard
    std::set<int> m_functionBreakpoints;

    // Shared with the reader thread.
    std::atomic<sourcedebug::SourceEngine*> m_pRunning{nullptr}; // while a motion runs
    std::atomic<bool> m_bContinuing{false};                      // the motion is a plain continue
    std::atomic<bool> m_bReconfigure{false}; // a breakpoint change interrupted the continue
    // The sequence number of the editor's last pause: the runs it requested before stop.
    std::atomic<int64_t> m_nPauseSeq{0};
};

} // namespace zorn::dap
