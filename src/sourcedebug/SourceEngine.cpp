/*
 * Loads an sdcc program's HEX image and debug file, then hands each debugging command to the
 * shared State. ReadProgramFiles reads and checks both files without touching the target. Load
 * moves the result into State, builds the line table and derives the initial stack base from the
 * code. Most public methods forward straight to State. The engine itself keeps only the atomic
 * pause flag, which Pause sets from any thread and each run method passes down by reference.
 */
#include "SourceEngine.hpp"

#include "CdbReader.hpp"
#include "Code8051.hpp"
#include "HexToBin.hpp"
#include "InputFile.hpp"
#include "SourceEngineDetail.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

namespace zorn::sourcedebug {

namespace fs = std::filesystem;

namespace {

// Keeps only the last path component, e.g. "src/blinky.c" gives "blinky.c", so file names from the
// debug file and from a front end compare equal whatever folder they carry.
std::string BaseName(const std::string& szPath) {
    return fs::path(szPath).filename().string();
}

} // namespace

// Fails at the first problem, with szError set. Debug-file problems that do not stop the read are
// appended to `warnings`, which is never cleared here.
bool ReadProgramFiles(const LoadOptions& options, ProgramFiles& files, std::string& szError,
                      std::vector<std::string>& warnings) {
    std::string szHex;
    InputFileFailure failure;
    if (!ReadInputFile(options.szHexPath, kTextInputLimit, szHex, failure)) {
        szError = failure.szMessage;
        return false;
    }
    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    converter.SetMode(0, nullptr, 0);
    size_t nDataBytes = 0;
    if (converter.BuildImage(szHex, false, files.code, nDataBytes) != C_CLHexToBin::kOk) {
        szError = options.szHexPath + ": " + converter.GetLastMessage();
        return false;
    }
    std::string szCdbPath = options.szCdbPath;
    // With no debug path given, it sits beside the HEX file: "out/blinky.ihx" becomes
    // "out/blinky.cdb".
    if (szCdbPath.empty()) {
        szCdbPath = fs::path(options.szHexPath).replace_extension(".cdb").string();
    }
    std::string szCdb;
    if (!ReadInputFile(szCdbPath, kTextInputLimit, szCdb, failure)) {
        // Only a missing debug file gets the build hint; other read failures report the message
        // alone.
        szError =
            failure.szMessage + (failure.bMissing ? " (build the program with sdcc --debug)" : "");
        return false;
    }
    std::vector<CdbProblem> problems;
    files.program = ReadCdb(szCdb, problems);
    for (const CdbProblem& problem : problems) {
        warnings.push_back(szCdbPath + ":" + std::to_string(problem.nLine) + ": " +
                           problem.szMessage);
    }
    // Even a debug file that parsed with only warnings is refused when it yields no functions.
    if (files.program.functions.empty()) {
        szError = szCdbPath + " describes no functions";
        return false;
    }
    // Source search order: the debug file's folder first, then `sourceDirs` in the order given.
    files.searchDirs = {fs::path(szCdbPath).parent_path().string()};
    files.searchDirs.insert(files.searchDirs.end(), options.sourceDirs.begin(),
                            options.sourceDirs.end());
    return true;
}

// State keeps a reference to `port`, so the port must outlive the engine.
SourceEngine::SourceEngine(TargetPort& port) : m_pState(std::make_unique<State>(port)) {}
SourceEngine::~SourceEngine() = default;

bool SourceEngine::Load(const LoadOptions& options, std::string& szError,
                        std::vector<std::string>& warnings) {
    ProgramFiles files;
    if (!ReadProgramFiles(options, files, szError, warnings)) {
        return false;
    }
    // Called only after a successful read, so a failed Load leaves the previously loaded program
    // in place.
    Load(std::move(files));
    return true;
}

void SourceEngine::Load(ProgramFiles files) {
    State& state = *m_pState;
    state.program = std::move(files.program);
    state.code = CodeImage(std::move(files.code));
    state.searchDirs = std::move(files.searchDirs);
    // Runs after program and code are assigned because the line table is built from them; the
    // stack base likewise reads the new code image.
    state.BuildLineTable();
    state.nStackBase = InitialStackBase(state.code);
}

const CdbProgram& SourceEngine::Program() const {
    return m_pState->program;
}

StopInfo SourceEngine::Where() {
    return m_pState->StopAt(StopReason::Step);
}

BreakpointInfo SourceEngine::AddBreakpoint(const std::string& szLocation) {
    return m_pState->AddBreakpoint(szLocation);
}

bool SourceEngine::DeleteBreakpoint(int nId) {
    return m_pState->DeleteBreakpoint(nId);
}

void SourceEngine::DeleteAllBreakpoints() {
    // nNextBreakpoint is left as is, so later breakpoints keep numbering from where it stood.
    m_pState->breakpoints.clear();
}

std::vector<BreakpointInfo> SourceEngine::SetFileBreakpoints(const std::string& szFile,
                                                             const std::vector<uint32_t>& lines) {
    State& state = *m_pState;
    // Removes only "FILE:LINE" breakpoints whose file matches by base name. PromotePending runs
    // between the removal and the re-adding, so it sees the freed slots before the new lines take
    // any.
    std::erase_if(state.breakpoints, [&](const BreakpointInfo& breakpoint) {
        return breakpoint.szLocation.find(':') != std::string::npos &&
               BaseName(breakpoint.where.szFile) == BaseName(szFile);
    });
    state.PromotePending();
    std::vector<BreakpointInfo> result;
    for (uint32_t nLine : lines) {
        // Each line is added as "BASENAME:LINE", e.g. "blinky.c:12". Results follow the order of
        // `lines`, including refused or unverified entries.
        result.push_back(state.AddBreakpoint(BaseName(szFile) + ":" + std::to_string(nLine)));
    }
    return result;
}

std::vector<BreakpointInfo>
SourceEngine::SetFunctionBreakpoints(const std::vector<std::string>& names) {
    State& state = *m_pState;
    // Function breakpoints are the ones with neither a ':' nor a leading '*'. Line and address
    // breakpoints survive.
    std::erase_if(state.breakpoints, [](const BreakpointInfo& breakpoint) {
        return breakpoint.szLocation.find(':') == std::string::npos &&
               breakpoint.szLocation[0] != '*';
    });
    state.PromotePending();
    std::vector<BreakpointInfo> result;
    for (const std::string& szName : names) {
        result.push_back(state.AddBreakpoint(szName));
    }
    return result;
}

std::vector<BreakpointInfo> SourceEngine::Breakpoints() const {
    return m_pState->breakpoints;
}

bool SourceEngine::Resolve(const std::string& szLocation, uint16_t& wAddress, SourcePosition& where,
                           std::string& szError) const {
    return m_pState->Resolve(szLocation, wAddress, where, szError);
}

StopInfo SourceEngine::Continue() {
    // The flag is passed by reference so a Pause from another thread during the run is seen by the
    // run in progress.
    return m_pState->Continue(m_bPauseRequested);
}

StopInfo SourceEngine::Next() {
    return m_pState->LineStep(false, m_bPauseRequested);
}

StopInfo SourceEngine::Step() {
    return m_pState->LineStep(true, m_bPauseRequested);
}

StopInfo SourceEngine::Finish() {
    return m_pState->Finish(m_bPauseRequested);
}

StopInfo SourceEngine::Until(const std::string& szLocation) {
    return m_pState->Until(szLocation, m_bPauseRequested);
}

StopInfo SourceEngine::StepInstruction() {
    State& state = *m_pState;
    // Single instruction steps do not consult the pause flag. A failed step returns the port's
    // failure instead of a position.
    if (!state.port.StepInstruction()) {
        return state.Failure();
    }
    return state.StopAt(StopReason::Step);
}

StopInfo SourceEngine::Restart() {
    return m_pState->Restart(m_bPauseRequested);
}

void SourceEngine::Pause() {
    // The flag is set before Halt so a run that has not yet reached RunTo still sees the pause.
    m_bPauseRequested = true;
    m_pState->port.Halt();
}

void SourceEngine::ClearPause() {
    m_bPauseRequested = false;
}

std::vector<Frame> SourceEngine::Backtrace(uint32_t nMax) {
    State& state = *m_pState;
    state.Unwind();
    std::vector<Frame> frames;
    // Unwind refreshes the frames first; the result is cut at `nMax` frames, innermost first.
    for (size_t n = 0; n < state.frames.size() && n < nMax; ++n) {
        frames.push_back(state.frames[n].frame);
    }
    return frames;
}

bool SourceEngine::SelectFrame(uint32_t nLevel) {
    State& state = *m_pState;
    state.Unwind();
    // Out-of-range levels leave the current selection unchanged.
    if (nLevel >= state.frames.size()) {
        return false;
    }
    state.nSelected = nLevel;
    return true;
}

uint32_t SourceEngine::SelectedFrame() const {
    return m_pState->nSelected;
}

std::vector<Scope> SourceEngine::Scopes(uint32_t nFrame) {
    return m_pState->Scopes(nFrame);
}

std::vector<Variable> SourceEngine::Children(VariableRef ref) {
    return m_pState->Children(ref);
}

std::vector<Variable> SourceEngine::Locals() {
    State& state = *m_pState;
    return state.Render(state.FrameSymbols(state.nSelected, false));
}

std::vector<Variable> SourceEngine::Arguments() {
    State& state = *m_pState;
    return state.Render(state.FrameSymbols(state.nSelected, true));
}

EvalResult SourceEngine::Evaluate(const std::string& szExpression) {
    return m_pState->Evaluate(szExpression);
}

EvalResult SourceEngine::Assign(const std::string& szTarget, const std::string& szValue) {
    return m_pState->Assign(szTarget, szValue);
}

bool SourceEngine::ReadMemory(MemorySpace space, uint16_t wAddress, uint32_t nCount,
                              std::vector<uint8_t>& bytes) {
    return m_pState->ReadBytes(space, wAddress, nCount, bytes);
}

CoreRegisters SourceEngine::Registers() {
    CoreRegisters regs;
    m_pState->port.ReadRegisters(regs);
    return regs;
}

std::vector<std::string> SourceEngine::SourceLines(const std::string& szFile) {
    return m_pState->SourceLines(szFile);
}

std::optional<SourcePosition> SourceEngine::Position(uint16_t wAddress) const {
    SourcePosition where = m_pState->PositionAt(wAddress);
    // An address with a function but no line still yields a position; only one with neither is
    // empty.
    if (where.nLine == 0 && where.szFunction.empty()) {
        return std::nullopt;
    }
    return where;
}

void SourceEngine::SetOutputCallback(std::function<void(std::string_view)> callback) {
    // The callback is invoked on the thread that runs the target, not necessarily the caller's.
    m_pState->port.SetSerialSink(std::move(callback));
}

} // namespace zorn::sourcedebug
