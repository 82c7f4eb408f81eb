#pragma once
// The source engine's state, shared by the files that implement it: line tables and breakpoints
// (EngineRun.cpp), the call stack (EngineFrames.cpp) and values (EngineValues.cpp).

#include "Code8051.hpp"
#include "SourceEngine.hpp"

#include <map>
#include <set>

namespace zorn::sourcedebug {

// Where an object's bytes are.
struct Location {
    enum class Kind : uint8_t { Memory, DataBytes, Bit, Value, Missing } kind = Kind::Missing;
    MemorySpace space = MemorySpace::Data;
    uint16_t wAddress = 0; // Memory: first byte; Bit: the bit address (Sfr space: sbit)
    struct Byte {
        MemorySpace space;
        uint16_t wAddress;
    };
    std::vector<Byte> bytes;    // DataBytes: where each byte is (registers, or their copies)
    std::vector<uint8_t> value; // Value: the bytes themselves (no place to write them)
    std::string szWhyMissing;   // Missing: "<optimized out>" and the like
};

struct Object {
    std::string szName;
    std::string szExpression;
    TypePtr pType;
    Location where;
};

struct FrameState {
    Frame frame;
    const Function* pFunction = nullptr;
    uint8_t nSp = 0;          // SP while this frame's function runs at its PC
    uint8_t nEntrySp = 0;     // SP at its entry (valid when frame.bExact)
    bool bEntryKnown = false; // the return address is known
    uint16_t wReturn = 0;     // where it returns to
    uint8_t nBank = 0;        // register bank its registers are in
    uint16_t wPc = 0;         // the PC that decides the visible scope
    // What the function has pushed above nEntrySp (valid when frame.bExact): see PushedBytes.
    std::vector<int16_t> pushed;
};

struct SourceEngine::State {
    explicit State(TargetPort& targetPort) : port(targetPort) {}

    TargetPort& port;
    CdbProgram program;
    CodeImage code;
    std::vector<std::string> searchDirs;
    std::map<std::string, std::vector<std::string>> sources; // by file name as read
    uint8_t nStackBase = 0x08;

    struct LineEntry {
        uint16_t wAddress;
        uint32_t nLine;
        const LineRecord* pRecord;
    };
    std::vector<LineEntry> lineTable; // by address; one entry per address (the last record)
    std::set<uint16_t> lineStarts;

    std::vector<BreakpointInfo> breakpoints;
    int nNextBreakpoint = 1;

    bool bFramesValid = false;
    std::vector<FrameState> frames;
    uint32_t nSelected = 0;

    // Expandable things by handle (index + 1): a scope's list or an object's children.
    struct Expandable {
        std::vector<Object> list;
        bool bList = false;
        Object parent;
    };
    std::vector<Expandable> handles;

    // Lines and breakpoints (EngineRun.cpp).
    void BuildLineTable();
    const Function* FunctionAt(uint16_t wPc) const;
    SourcePosition PositionAt(uint16_t wPc) const;
    const LineEntry* EntryAt(uint16_t wPc) const;
    bool HasLines(const Function& function) const;
    // Where the function's first line after its prologue begins: what "break FUNCTION" and a
    // step into it stop at.
    uint16_t BodyStart(const Function& function) const;
    std::string FindSource(const std::string& szFile) const;
    std::vector<std::string> SourceLines(const std::string& szFile);
    bool Resolve(const std::string& szLocation, uint16_t& wAddress, SourcePosition& where,
                 std::string& szError) const;
    BreakpointInfo AddBreakpoint(const std::string& szLocation);
    bool DeleteBreakpoint(int nId);
    void PromotePending();
    std::vector<uint16_t> UserStops() const;
    const BreakpointInfo* BreakpointAt(uint16_t wPc) const;

    // Running (EngineRun.cpp).
    StopInfo StopAt(StopReason reason, const std::string& szMessage = {});
    StopInfo Failure();
    void Invalidate();
    // Runs until one of `temporaries` is reached with SP == nSp (any SP when nSp is 0), a user
    // breakpoint, a pause or a failure; true with `stop` untouched when a temporary was reached.
    bool RunToTemporaries(const std::vector<uint16_t>& temporaries, uint8_t nSp,
                          std::atomic<bool>& bPause, StopInfo& stop);
    StopInfo Continue(std::atomic<bool>& bPause);
    // Where a run over straight code from `wPc` must stop at the latest: the next line's start
    // or its function's end (wPc itself outside every function).
    uint16_t StretchLimit(uint16_t wPc) const;
    StopInfo LineStep(bool bInto, std::atomic<bool>& bPause);
    StopInfo Finish(std::atomic<bool>& bPause);
    StopInfo Until(const std::string& szLocation, std::atomic<bool>& bPause);
    StopInfo Restart(std::atomic<bool>& bPause);
    std::optional<uint16_t> ExitAddress() const;

    // The call stack (EngineFrames.cpp).
    void Unwind();

    // Values (EngineValues.cpp).
    std::vector<Object> FrameSymbols(uint32_t nFrame, bool bArguments);
    std::vector<Scope> Scopes(uint32_t nFrame);
    std::vector<Variable> Children(VariableRef ref);
    std::vector<Variable> Render(const std::vector<Object>& objects);
    Variable RenderOne(const Object& object);
    std::vector<Object> Expand(const Object& object);
    bool ReadObject(const Object& object, std::vector<uint8_t>& bytes, std::string& szError);
    bool WriteObject(const Object& object, const std::vector<uint8_t>& bytes, std::string& szError);
    bool ReadBytes(MemorySpace space, uint16_t wAddress, uint32_t nCount,
                   std::vector<uint8_t>& bytes);
    Object SymbolObject(const Symbol& symbol, const FrameState* pFrame);
    EvalResult Evaluate(const std::string& szExpression);
    EvalResult Assign(const std::string& szTarget, const std::string& szValue);
    bool Lookup(const std::string& szName, Object& object);
};

} // namespace zorn::sourcedebug
