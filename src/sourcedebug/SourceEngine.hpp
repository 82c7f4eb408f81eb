#pragma once
// Source-level debugging of an sdcc program: C lines, breakpoints within the emulator's four
// hardware slots, line stepping, a call stack and typed variables, over a TargetPort.
//
// Threading: every call comes from one thread, except Pause(), which any thread may call. A
// pause makes the run in progress (Continue/Next/Step/Finish/Until/Restart) return with
// StopReason::Pause, and every later run until ClearPause(). A caller clears it when it takes
// a run request, so a pause that comes after the request, even before its run begins, holds.
//
// Breakpoint slots: the emulator has 4 breakpoints and one run-until address. User breakpoints
// take the 4 slots (a fifth is refused, unverified, with a message). Temporary stops that
// `next`, `step`, `finish` and `until` need (the end of a straight stretch of a line, the
// return address) use the run-until address; when a command needs more temporary stops than
// that, it walks by single instructions instead, so user breakpoints never lose their slots.

#include "CdbModel.hpp"
#include "TargetPort.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorn::sourcedebug {

struct LoadOptions {
    std::string szHexPath;               // PROGRAM.ihx
    std::string szCdbPath;               // empty: PROGRAM.cdb beside it
    std::vector<std::string> sourceDirs; // searched for the C files after the cdb's folder
};

// The program's files read and checked (ReadProgramFiles), before any target is touched.
struct ProgramFiles {
    CdbProgram program;
    std::vector<uint8_t> code; // the HEX file's image, 64 KB
    std::vector<std::string> searchDirs;
};

// Reads the HEX and debug files; false with the reason in szError. Problems in the debug file
// that did not stop the read come back in `warnings`.
bool ReadProgramFiles(const LoadOptions& options, ProgramFiles& files, std::string& szError,
                      std::vector<std::string>& warnings);

struct SourcePosition {
    std::string szFile;     // as the debug file names it (e.g. "blinky.c")
    std::string szPath;     // the file found on disk; empty when not found
    uint32_t nLine = 0;     // 0: no line information at this address
    std::string szFunction; // empty: outside every function
};

struct BreakpointInfo {
    int nId = 0;            // 1, 2, ... as gdb numbers them; 0 when refused outright
    std::string szLocation; // as asked: "FILE:LINE", "FUNCTION" or "*ADDRESS"
    bool bVerified = false; // holds a hardware slot at `wAddress`
    uint16_t wAddress = 0;
    SourcePosition where;
    std::string szMessage; // why it is not verified
    uint32_t nHits = 0;
};

enum class StopReason : uint8_t {
    Breakpoint, // a user breakpoint
    Step,       // next, step, finish, until, advance ended normally
    Pause,      // Pause() or the user's Ctrl-C
    Exit,       // the program ended (main returned, or the PC reached a jump to itself)
    Error,      // the target failed; see szMessage
};

struct StopInfo {
    StopReason reason = StopReason::Step;
    uint16_t wPc = 0;
    SourcePosition where;
    int nBreakpointId = 0; // Breakpoint: which
    std::string szMessage;
};

struct Frame {
    uint32_t nLevel = 0; // 0: innermost
    uint16_t wPc = 0;    // level 0: the PC; above: the return address's call site
    SourcePosition where;
    bool bInterrupt = false; // the frame of an interrupt handler
    bool bExact = true;      // false when the unwinder had to guess (see Backtrace())
};

// A handle that expands a variable's children (members, elements, the pointee) or a scope's
// variables; 0: nothing to expand. Handles stay valid until the next run or step.
using VariableRef = uint32_t;

struct Variable {
    std::string szName;       // "x", "[2]", "*p"
    std::string szType;       // C type text: "struct pt", "int [3]", "char *"
    std::string szValue;      // gdb's formatting: "{x = 3, y = -4}", "65 'A'", "1.5"
    std::string szExpression; // what evaluating it again would take, e.g. "gp.x"
    VariableRef children = 0;
    uint32_t nChildCount = 0;
    bool bAvailable = true; // false: value unknown (szValue says why)
};

enum class ScopeKind : uint8_t { Locals, Arguments, Globals };

struct Scope {
    ScopeKind kind = ScopeKind::Locals;
    std::string szName; // "Locals", "Arguments", "Globals"
    VariableRef variables = 0;
};

struct EvalResult {
    bool bOk = false;
    Variable value;      // when bOk
    std::string szError; // when not: "No symbol \"foo\" in current context."
};

class SourceEngine {
public:
    explicit SourceEngine(TargetPort& port);
    ~SourceEngine();
    SourceEngine(const SourceEngine&) = delete;
    SourceEngine& operator=(const SourceEngine&) = delete;

    // Reads the program's files (ReadProgramFiles) and takes them.
    bool Load(const LoadOptions& options, std::string& szError, std::vector<std::string>& warnings);
    void Load(ProgramFiles files);
    const CdbProgram& Program() const;

    // Where the target stands now (reads the PC).
    StopInfo Where();

    // Locations: "FILE:LINE", "LINE" (in the current file), "FUNCTION", "*ADDRESS".
    BreakpointInfo AddBreakpoint(const std::string& szLocation);
    bool DeleteBreakpoint(int nId);
    void DeleteAllBreakpoints();
    // Replaces every breakpoint of one file (the DAP's setBreakpoints) and returns them in the
    // order of `lines`.
    std::vector<BreakpointInfo> SetFileBreakpoints(const std::string& szFile,
                                                   const std::vector<uint32_t>& lines);
    // Replaces every function breakpoint (the DAP's setFunctionBreakpoints).
    std::vector<BreakpointInfo> SetFunctionBreakpoints(const std::vector<std::string>& names);
    std::vector<BreakpointInfo> Breakpoints() const;
    // Resolves a location without setting anything: false with the message when it names nothing.
    bool Resolve(const std::string& szLocation, uint16_t& wAddress, SourcePosition& where,
                 std::string& szError) const;

    StopInfo Continue();
    StopInfo Next();   // the next line, over calls
    StopInfo Step();   // the next line, into calls that have line information
    StopInfo Finish(); // to the caller
    StopInfo
    Until(const std::string& szLocation); // until/advance: run to the location (or the caller)
    StopInfo StepInstruction();           // stepi
    StopInfo Restart();                   // reset and stop at main
    void Pause();                         // any thread
    void ClearPause();                    // forgets a pause: the next run goes on until it stops

    // The call stack, innermost first; at most `nMax` frames. Return addresses are found on the
    // stack by what each function has pushed at its PC (read from its code); a frame whose
    // push count could not be worked out is marked inexact.
    std::vector<Frame> Backtrace(uint32_t nMax = 64);
    // Selects the frame that locals, args and expressions refer to (0 after every stop).
    bool SelectFrame(uint32_t nLevel);
    uint32_t SelectedFrame() const;

    std::vector<Scope> Scopes(uint32_t nFrame);
    std::vector<Variable> Children(VariableRef ref);
    std::vector<Variable> Locals();    // of the selected frame
    std::vector<Variable> Arguments(); // of the selected frame
    EvalResult Evaluate(const std::string& szExpression);
    // `set var EXPR = VALUE`; returns the new value or the error.
    EvalResult Assign(const std::string& szTarget, const std::string& szValue);

    bool ReadMemory(MemorySpace space, uint16_t wAddress, uint32_t nCount,
                    std::vector<uint8_t>& bytes);
    CoreRegisters Registers();

    // The lines of a source file ("" when not found).
    std::vector<std::string> SourceLines(const std::string& szFile);
    // The file:line a location names, for `list`.
    std::optional<SourcePosition> Position(uint16_t wAddress) const;

    // What the target sends on its serial line (virtual emulator only), as it arrives; called
    // on the thread that runs the target.
    void SetOutputCallback(std::function<void(std::string_view)> callback);

    struct State; // the implementation's

private:
    std::unique_ptr<State> m_pState;
    std::atomic<bool> m_bPauseRequested{false};
};

// A value's bytes as gdb prints it (for tests and the front ends' `x` command).
std::string FormatValue(const CdbProgram& program, const Type& type, const uint8_t* pBytes,
                        uint32_t nCount);
// A type's size in bytes (structs and unions from their definitions).
uint32_t TypeSize(const CdbProgram& program, const Type& type);
// A type as C writes it: "int", "struct pt", "char *", "int [2][3]".
std::string TypeName(const Type& type);

} // namespace zorn::sourcedebug
