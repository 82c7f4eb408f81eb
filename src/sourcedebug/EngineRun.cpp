// Line tables, breakpoints and run control of the source engine.

#include "InputFile.hpp"
#include "SourceEngineDetail.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

namespace zorn::sourcedebug {

namespace fs = std::filesystem;

namespace {

// The emulator's breakpoint slots for user breakpoints. A slot is taken per distinct address, so
// several breakpoints on one address share a slot.
constexpr size_t kUserSlots = 4;
constexpr uint32_t kStepLimit = 1000000; // instructions one line step may take
constexpr size_t kRunSlots = 5;          // the 4 breakpoints and the run-until address

// Only the last path component, so records and requests naming the same file from different
// folders match.
std::string FileName(const std::string& szPath) {
    return fs::path(szPath).filename().string();
}

// Accepts decimal, or hex after a 0x or 0X prefix, and nothing else: "0x1F" gives 31 and "12"
// gives 12. "0x" alone is read as decimal and fails at the x. Trailing text, an empty number or a
// value beyond uint32_t all fail.
bool ParseAddress(const std::string& szText, uint32_t& dwValue) {
    // The `| 0x20` folds 'X' to 'x'. The size check keeps a bare "0x" from leaving an empty hex
    // number.
    const bool bHex = szText.size() > 2 && szText[0] == '0' && (szText[1] | 0x20) == 'x';
    const char* pFirst = szText.data() + (bHex ? 2 : 0);
    const char* pEnd = szText.data() + szText.size();
    const auto [pStop, error] = std::from_chars(pFirst, pEnd, dwValue, bHex ? 16 : 10);
    // A parse that stops early, as at the 'k' of "12k", leaves pStop short of pEnd and is refused.
    return error == std::errc() && pStop == pEnd && pFirst != pEnd;
}

} // namespace

// lineStarts keeps every recorded address. lineTable keeps one entry per address, in ascending
// order because it is filled from a std::map. EntryAt's binary search depends on that order.
void SourceEngine::State::BuildLineTable() {
    lineTable.clear();
    lineStarts.clear();
    for (const LineRecord& record : program.cLines) {
        lineStarts.insert(record.wAddress);
    }
    std::map<uint16_t, const LineRecord*> last;
    for (const LineRecord& record : program.cLines) {
        last[record.wAddress] = &record; // the last record at an address is the statement's
    }
    for (const auto& [wAddress, pRecord] : last) {
        lineTable.push_back({wAddress, pRecord->nLine, pRecord});
    }
}

// A linear scan that returns the first function whose inclusive [wEntry, wExit] holds wPc.
// Functions missing either bound never match.
const Function* SourceEngine::State::FunctionAt(uint16_t wPc) const {
    for (const Function& function : program.functions) {
        if (function.bHasEntry && function.bHasExit && wPc >= function.wEntry &&
            wPc <= function.wExit) {
            return &function;
        }
    }
    return nullptr;
}

// The line entry in force at wPc: the last table entry at or below wPc, provided it lies inside
// the function holding wPc. A PC before the function's first line, or outside any function, gives
// null.
const SourceEngine::State::LineEntry* SourceEngine::State::EntryAt(uint16_t wPc) const {
    const Function* pFunction = FunctionAt(wPc);
    if (!pFunction) {
        return nullptr;
    }
    // upper_bound finds the first entry above wPc. The step back lands on the last entry at or
    // below it.
    auto found = std::upper_bound(
        lineTable.begin(), lineTable.end(), wPc,
        [](uint16_t wValue, const LineEntry& entry) { return wValue < entry.wAddress; });
    if (found == lineTable.begin()) {
        return nullptr;
    }
    --found;
    return found->wAddress >= pFunction->wEntry ? &*found : nullptr;
}

// A function has lines only when its entry address itself starts a line.
bool SourceEngine::State::HasLines(const Function& function) const {
    return function.bHasEntry && lineStarts.count(function.wEntry) != 0;
}

uint16_t SourceEngine::State::BodyStart(const Function& function) const {
    const LineEntry* pEntry = EntryAt(function.wEntry);
    if (!pEntry || pEntry->wAddress != function.wEntry) {
        return function.wEntry;
    }
    // The opening line is the function's first; when the entry's statement is a later one,
    // there is no prologue.
    uint32_t nOpening = pEntry->nLine;
    // The lowest line of the entry's file with code anywhere in the function is taken as its
    // opening line.
    for (const LineRecord& record : program.cLines) {
        if (record.wAddress >= function.wEntry && record.wAddress <= function.wExit &&
            record.szFile == pEntry->pRecord->szFile) {
            nOpening = std::min(nOpening, record.nLine);
        }
    }
    if (pEntry->nLine != nOpening) {
        return function.wEntry;
    }
    // The first later address in the function whose line differs from the opening one, found in
    // ascending address order.
    for (const LineEntry& entry : lineTable) {
        if (entry.wAddress > function.wEntry && entry.wAddress <= function.wExit &&
            entry.nLine != nOpening) {
            return entry.wAddress;
        }
    }
    return function.wEntry;
}

SourcePosition SourceEngine::State::PositionAt(uint16_t wPc) const {
    SourcePosition where;
    if (const Function* pFunction = FunctionAt(wPc)) {
        where.szFunction = pFunction->szName;
    }
    if (const LineEntry* pEntry = EntryAt(wPc)) {
        where.szFile = pEntry->pRecord->szFile;
        where.nLine = pEntry->nLine;
        where.szPath = FindSource(where.szFile);
    }
    return where;
}

// An absolute path that names a file is used as it stands. Otherwise each search folder is tried,
// first with the path as recorded, then with its bare file name. The result is empty when nothing
// is found. The error_code overloads keep a bad path from throwing.
std::string SourceEngine::State::FindSource(const std::string& szFile) const {
    std::error_code error;
    if (fs::path(szFile).is_absolute() && fs::is_regular_file(szFile, error)) {
        return szFile;
    }
    for (const std::string& szDir : searchDirs) {
        for (const fs::path& candidate :
             {fs::path(szDir) / szFile, fs::path(szDir) / FileName(szFile)}) {
            if (fs::is_regular_file(candidate, error)) {
                return candidate.string();
            }
        }
    }
    return {};
}

// The result is cached per recorded name, and that includes an empty result for a source that was
// not found. A missing file is therefore searched for only once.
std::vector<std::string> SourceEngine::State::SourceLines(const std::string& szFile) {
    const auto cached = sources.find(szFile);
    if (cached != sources.end()) {
        return cached->second;
    }
    std::vector<std::string> lines;
    const std::string szPath = FindSource(szFile);
    std::string szText;
    InputFileFailure failure;
    // A source that is no plain file (a pipe, a folder) shows no lines rather than a wait.
    if (!szPath.empty() && ReadInputFile(szPath, kTextInputLimit, szText, failure)) {
        std::istringstream in(szText);
        for (std::string szLine; std::getline(in, szLine);) {
            // Lines ending in CR LF lose their CR, so Windows sources show no trailing control
            // characters.
            if (!szLine.empty() && szLine.back() == '\r') {
                szLine.pop_back();
            }
            lines.push_back(szLine);
        }
    }
    sources[szFile] = lines;
    return lines;
}

// Four forms are accepted: "*addr" for a code address, "file:line", a bare line number in main's
// file, or a function name. On success, wAddress and where are set. On failure, only szError is
// set.
bool SourceEngine::State::Resolve(const std::string& szLocation, uint16_t& wAddress,
                                  SourcePosition& where, std::string& szError) const {
    if (szLocation.empty()) {
        szError = "No location given.";
        return false;
    }
    uint32_t dwValue = 0;
    // An address accepts 0 to 0xFFFF in decimal or hex. Example: "*0x1F0" gives 0x01F0.
    if (szLocation[0] == '*') {
        if (!ParseAddress(szLocation.substr(1), dwValue) || dwValue > 0xFFFF) {
            szError = "Invalid address \"" + szLocation.substr(1) + "\".";
            return false;
        }
        wAddress = uint16_t(dwValue);
        where = PositionAt(wAddress);
        return true;
    }
    // The last colon splits file from line, so a path that itself holds a colon keeps it.
    const size_t nColon = szLocation.rfind(':');
    const std::string szLineText =
        nColon == std::string::npos ? szLocation : szLocation.substr(nColon + 1);
    // Text without a colon counts as a line only when it parses as a number. Otherwise it is tried
    // as a function name below.
    if (nColon != std::string::npos || ParseAddress(szLineText, dwValue)) {
        std::string szFile =
            nColon == std::string::npos ? std::string() : szLocation.substr(0, nColon);
        uint32_t nLine = 0;
        if (!ParseAddress(szLineText, nLine) || nLine == 0) {
            szError = "Invalid line \"" + szLineText + "\".";
            return false;
        }
        if (szFile.empty()) {
            // A bare line is in the file of main.
            const Function* pMain = program.FindFunction("main");
            szFile = pMain && pMain->bHasEntry ? PositionAt(pMain->wEntry).szFile : "";
        }
        // The first line at or after the one asked for that has code, at its lowest address.
        const LineRecord* pBest = nullptr;
        bool bFileKnown = false;
        for (const LineRecord& record : program.cLines) {
            if (FileName(record.szFile) != FileName(szFile)) {
                continue;
            }
            bFileKnown = true;
            if (record.nLine < nLine) {
                continue;
            }
            if (!pBest || record.nLine < pBest->nLine ||
                (record.nLine == pBest->nLine && record.wAddress < pBest->wAddress)) {
                pBest = &record;
            }
        }
        if (!bFileKnown) {
            szError = "No source file named " + szFile + ".";
            return false;
        }
        if (!pBest) {
            szError = "Line " + std::to_string(nLine) + " is out of range for \"" + szFile + "\".";
            return false;
        }
        wAddress = pBest->wAddress;
        where = PositionAt(wAddress);
        where.nLine = pBest->nLine;
        return true;
    }
    // The first function of that name with an entry wins. The stop goes past its prologue.
    for (const Function& function : program.functions) {
        if (function.szName == szLocation && function.bHasEntry) {
            wAddress = BodyStart(function);
            where = PositionAt(wAddress);
            return true;
        }
    }
    szError = "Function \"" + szLocation + "\" not defined.";
    return false;
}

// A location that cannot be resolved gives no id and is not stored. Its message carries the
// reason.
BreakpointInfo SourceEngine::State::AddBreakpoint(const std::string& szLocation) {
    BreakpointInfo breakpoint;
    breakpoint.szLocation = szLocation;
    if (!Resolve(szLocation, breakpoint.wAddress, breakpoint.where, breakpoint.szMessage)) {
        return breakpoint;
    }
    breakpoint.nId = nNextBreakpoint++;
    // These are the distinct addresses that already hold a slot.
    std::set<uint16_t> used;
    for (const BreakpointInfo& other : breakpoints) {
        if (other.bVerified) {
            used.insert(other.wAddress);
        }
    }
    // Example: with verified breakpoints at 0x100, 0x110, 0x120 and 0x130, a new one at 0x110 is
    // verified because it shares a slot, while one at 0x140 waits unverified.
    breakpoint.bVerified = used.count(breakpoint.wAddress) || used.size() < kUserSlots;
    if (!breakpoint.bVerified) {
        breakpoint.szMessage = "the emulator has 4 hardware breakpoints and all are in use; "
                               "delete one to place this one";
    }
    breakpoints.push_back(breakpoint);
    return breakpoint;
}

// Freed slots go straight to waiting breakpoints. The result says whether any breakpoint had that
// id.
bool SourceEngine::State::DeleteBreakpoint(int nId) {
    const size_t nBefore = breakpoints.size();
    std::erase_if(breakpoints,
                  [nId](const BreakpointInfo& breakpoint) { return breakpoint.nId == nId; });
    PromotePending();
    return breakpoints.size() != nBefore;
}

// Waiting breakpoints take freed slots in the order they were added. Each one promoted counts as
// used before the next is weighed.
void SourceEngine::State::PromotePending() {
    std::set<uint16_t> used;
    for (const BreakpointInfo& breakpoint : breakpoints) {
        if (breakpoint.bVerified) {
            used.insert(breakpoint.wAddress);
        }
    }
    for (BreakpointInfo& breakpoint : breakpoints) {
        if (!breakpoint.bVerified &&
            (used.count(breakpoint.wAddress) || used.size() < kUserSlots)) {
            breakpoint.bVerified = true;
            breakpoint.szMessage.clear();
            used.insert(breakpoint.wAddress);
        }
    }
}

// The distinct verified addresses, in list order. These are what a run hands to the emulator.
std::vector<uint16_t> SourceEngine::State::UserStops() const {
    std::vector<uint16_t> stops;
    for (const BreakpointInfo& breakpoint : breakpoints) {
        if (breakpoint.bVerified &&
            std::find(stops.begin(), stops.end(), breakpoint.wAddress) == stops.end()) {
            stops.push_back(breakpoint.wAddress);
        }
    }
    return stops;
}

// This is the first verified breakpoint at wPc, or null.
const BreakpointInfo* SourceEngine::State::BreakpointAt(uint16_t wPc) const {
    for (const BreakpointInfo& breakpoint : breakpoints) {
        if (breakpoint.bVerified && breakpoint.wAddress == wPc) {
            return &breakpoint;
        }
    }
    return nullptr;
}

// Frames, the selected frame and the handles all describe the target as it was, so each stop or
// failure clears them. The next Unwind reads the stack again.
void SourceEngine::State::Invalidate() {
    bFramesValid = false;
    frames.clear();
    nSelected = 0;
    handles.clear();
}

// The stop is built from the PC as it is now. Every verified breakpoint at that PC counts a hit,
// and the first of them in list order is the one reported.
StopInfo SourceEngine::State::StopAt(StopReason reason, const std::string& szMessage) {
    Invalidate();
    StopInfo stop;
    CoreRegisters regs;
    if (!port.ReadRegisters(regs)) {
        return Failure();
    }
    stop.reason = reason;
    stop.wPc = regs.wPc;
    stop.where = PositionAt(regs.wPc);
    stop.szMessage = szMessage;
    if (reason == StopReason::Breakpoint) {
        for (BreakpointInfo& breakpoint : breakpoints) {
            if (breakpoint.bVerified && breakpoint.wAddress == regs.wPc) {
                ++breakpoint.nHits;
                stop.nBreakpointId = stop.nBreakpointId ? stop.nBreakpointId : breakpoint.nId;
            }
        }
    }
    return stop;
}

// The port's own message is used when it has one.
StopInfo SourceEngine::State::Failure() {
    Invalidate();
    StopInfo stop;
    stop.reason = StopReason::Error;
    stop.szMessage = port.LastError().empty() ? "the target does not answer" : port.LastError();
    return stop;
}

// The loop walks main's code by instruction lengths. A 32-bit counter lets the walk end even when
// main's exit is 0xFFFF. Without a jump to self, main's last address stands as the end.
std::optional<uint16_t> SourceEngine::State::ExitAddress() const {
    // The program's end: main's jump to itself, or main's return (sdcc's startup code has
    // nothing after main).
    const Function* pMain = program.FindFunction("main");
    if (!pMain || !pMain->bHasEntry || !pMain->bHasExit) {
        return std::nullopt;
    }
    for (uint32_t dwAddress = pMain->wEntry; dwAddress <= pMain->wExit;) {
        if (IsJumpToSelf(code, uint16_t(dwAddress))) {
            return uint16_t(dwAddress);
        }
        dwAddress += InstructionLength(code.At(dwAddress));
    }
    return pMain->wExit;
}

// Runs until the PC reaches a temporary stop with SP equal to nSp (0 takes any SP), or until a
// user breakpoint, a pause or a failure. It returns true only for a temporary; otherwise stop
// tells why it halted. A temporary reached at another SP, such as a deeper recursion, runs on.
bool SourceEngine::State::RunToTemporaries(const std::vector<uint16_t>& temporaries, uint8_t nSp,
                                           std::atomic<bool>& bPause, StopInfo& stop) {
    const std::vector<uint16_t> user = UserStops();
    // User stops come first and duplicates are dropped, so a temporary on a breakpoint's address
    // takes no second slot.
    std::vector<uint16_t> stops = user;
    for (uint16_t wAddress : temporaries) {
        if (std::find(stops.begin(), stops.end(), wAddress) == stops.end()) {
            stops.push_back(wAddress);
        }
    }
    CoreRegisters regs;
    for (;;) {
        if (bPause) {
            stop = StopAt(StopReason::Pause);
            return false;
        }
        // The pause flag is checked again after the run, because a pause halts the emulator and
        // that halt must be reported as a pause.
        if (stops.size() <= kRunSlots) {
            const RunEnd end = port.RunTo(stops);
            if (end == RunEnd::Failed) {
                stop = Failure();
                return false;
            }
            if (bPause) {
                stop = StopAt(StopReason::Pause);
                return false;
            }
            if (end == RunEnd::Halted) {
                continue; // the halt of a pause that was since cleared
            }
        } else if (!port.StepInstruction()) {
            // More stops than the emulator holds: the walk goes by single instructions.
            stop = Failure();
            return false;
        }
        if (!port.ReadRegisters(regs)) {
            stop = Failure();
            return false;
        }
        // A temporary is checked before user breakpoints, so an address that is both ends the run
        // as the caller's stop.
        const bool bTemporary =
            std::find(temporaries.begin(), temporaries.end(), regs.wPc) != temporaries.end() &&
            (nSp == 0 || regs.nSp == nSp);
        if (bTemporary) {
            return true;
        }
        if (std::find(user.begin(), user.end(), regs.wPc) != user.end()) {
            stop = StopAt(StopReason::Breakpoint);
            return false;
        }
    }
}

// main's end is the only temporary here. Reaching it reports the program's exit rather than a
// breakpoint there.
StopInfo SourceEngine::State::Continue(std::atomic<bool>& bPause) {
    std::vector<uint16_t> temporaries;
    const std::optional<uint16_t> exit = ExitAddress();
    if (exit) {
        temporaries.push_back(*exit);
    }
    StopInfo stop;
    if (RunToTemporaries(temporaries, 0, bPause, stop)) {
        return StopAt(StopReason::Exit, "the program has ended");
    }
    return stop;
}

// One source line forward. With bInto set, it enters calls to functions that have lines; otherwise
// it runs over them. Each pass either runs a straight stretch in one go or steps one instruction.
// The step ends at the first line start that differs from the starting one, or at a breakpoint, an
// exit, a pause or a failure.
StopInfo SourceEngine::State::LineStep(bool bInto, std::atomic<bool>& bPause) {
    CoreRegisters regs;
    if (!port.ReadRegisters(regs)) {
        return Failure();
    }
    const LineEntry* pStart = EntryAt(regs.wPc);
    if (!pStart) {
        // No line information here: out to the caller, then on to a line's start.
        StopInfo finished = Finish(bPause);
        if (finished.reason != StopReason::Step) {
            return finished;
        }
        if (!port.ReadRegisters(regs)) {
            return Failure();
        }
        pStart = EntryAt(regs.wPc);
        if (!pStart) {
            return StopAt(StopReason::Step);
        }
    }
    const uint16_t wStartLine = pStart->wAddress;
    const uint32_t nStartLine = pStart->nLine;
    const LineRecord* pStartRecord = pStart->pRecord;
    // The starting SP tells a deeper or shallower frame of the same line apart.
    const uint8_t nStartSp = regs.nSp;
    // Calls `step` goes into: to the entry of a function with lines.
    const auto runsOver = [&](uint16_t wCallee) {
        const Function* pCallee = FunctionAt(wCallee);
        return !bInto || !pCallee || !HasLines(*pCallee) || wCallee != pCallee->wEntry;
    };
    for (uint32_t nCount = 0; nCount < kStepLimit; ++nCount) {
        if (bPause) {
            return StopAt(StopReason::Pause);
        }
        const uint8_t nOp = code.At(regs.wPc);
        if (IsJumpToSelf(code, regs.wPc)) {
            return StopAt(StopReason::Exit, "the program has ended");
        }
        // SP before the instruction, used below to recognise an interrupt's entry.
        const uint8_t nSpBefore = regs.nSp;
        bool bSingleStep = false;
        // Only calls to a function's entry with lines are stepped into. The single step pushes the
        // return address, and the run then goes on to the body's first line.
        if (IsCall(nOp) && !runsOver(CallTarget(code, regs.wPc))) {
            // Into the callee, and through its prologue to its first line.
            const uint16_t wBody = BodyStart(*FunctionAt(CallTarget(code, regs.wPc)));
            if (!port.StepInstruction()) {
                return Failure();
            }
            if (!port.ReadRegisters(regs)) {
                return Failure();
            }
            StopInfo stop;
            if (regs.wPc != wBody && !RunToTemporaries({wBody}, 0, bPause, stop)) {
                return stop;
            }
            return StopAt(BreakpointAt(wBody) ? StopReason::Breakpoint : StopReason::Step);
        }
        // The stretch stays inside the current line and function. Its SP change sets the SP the
        // run must find at its end. Example: two pushes give regs.nSp + 2.
        StraightStretch stretch = StraightFrom(code, regs.wPc, StretchLimit(regs.wPc), runsOver);
        if (stretch.wEnd == regs.wPc && IsCall(nOp)) {
            stretch = {uint16_t(regs.wPc + InstructionLength(nOp)), 0}; // a call outside lines
        }
        if (stretch.wEnd != regs.wPc) {
            // One run over the instructions that cannot leave the line, and the calls it runs
            // over, to the first that can or to the line's end.
            StopInfo stop;
            // Calls inside the stretch run to completion within this one run.
            if (!RunToTemporaries({stretch.wEnd}, uint8_t(regs.nSp + stretch.nSpChange), bPause,
                                  stop)) {
                return stop;
            }
        } else if (!port.StepInstruction()) {
            return Failure();
        } else {
            bSingleStep = true;
        }
        if (!port.ReadRegisters(regs)) {
            return Failure();
        }
        // An interrupt taken during a single step: run through its handler. (A run returns
        // from handlers by itself.)
        if (bSingleStep && regs.nSp == uint8_t(nSpBefore + 2) && regs.wPc < 0x80 &&
            regs.wPc % 8 == 3) {
            // An interrupt entry raises SP by 2 and lands on a vector at 3, 11, 19 and so on,
            // below 0x80. The interrupted PC lies in the two bytes at SP-1 (low) and SP (high).
            // Example: SP 0x30 reads 0x2F and 0x30.
            std::vector<uint8_t> ret;
            if (!ReadBytes(MemorySpace::Idata, uint8_t(regs.nSp - 1), 2, ret)) {
                return Failure();
            }
            StopInfo stop;
            // The handler runs until the interrupted PC is reached with SP back where it was
            // before the step.
            if (!RunToTemporaries({uint16_t(ret[1] << 8 | ret[0])}, nSpBefore, bPause, stop)) {
                return stop;
            }
            if (!port.ReadRegisters(regs)) {
                return Failure();
            }
        }
        // Mid-line addresses keep the step going, unless a breakpoint sits there.
        if (lineStarts.count(regs.wPc) == 0) {
            if (BreakpointAt(regs.wPc)) {
                return StopAt(StopReason::Breakpoint);
            }
            continue;
        }
        const LineEntry* pNow = EntryAt(regs.wPc);
        if (!pNow) {
            continue;
        }
        // Deeper frames only for step (next runs over calls, so a deeper frame here is a
        // recursion entered by a jump, which sdcc does not make).
        const bool bNewLine = pNow->nLine != nStartLine ||
                              pNow->pRecord->szFile != pStartRecord->szFile ||
                              regs.wPc == wStartLine || regs.nSp != nStartSp;
        // A jump back to the line's own first address also counts as a new line, so each pass of a
        // one-line loop stops.
        if (bNewLine) {
            return StopAt(BreakpointAt(regs.wPc) ? StopReason::Breakpoint : StopReason::Step);
        }
    }
    // This is reached only after kStepLimit passes of the loop without a new line.
    return StopAt(StopReason::Step, "gave up after " + std::to_string(kStepLimit) +
                                        " instructions without reaching a new line");
}

// The run limit for a stretch: the next line start above wPc when it lies before the function's
// exit, otherwise the exit. Example: PC 0x105, next line at 0x10A, exit 0x140 gives 0x10A. Outside
// any function it is wPc, so nothing runs straight.
uint16_t SourceEngine::State::StretchLimit(uint16_t wPc) const {
    const Function* pFunction = FunctionAt(wPc);
    if (!pFunction) {
        return wPc;
    }
    const auto nextLine = lineStarts.upper_bound(wPc);
    return nextLine != lineStarts.end() && *nextLine < pFunction->wExit ? *nextLine
                                                                        : pFunction->wExit;
}

StopInfo SourceEngine::State::Finish(std::atomic<bool>& bPause) {
    Unwind();
    // A caller frame and a known return address are both needed.
    if (frames.size() < 2 || !frames[0].bEntryKnown) {
        return StopAt(StopReason::Error, frames.size() < 2
                                             ? "\"finish\" not meaningful in the outermost frame."
                                             : "cannot find where this function returns to");
    }
    const FrameState callee = frames[0];
    StopInfo stop;
    // The caller is reached once the return address is popped, so SP must be two below the
    // callee's entry SP. Example: entry SP 0x21 gives 0x1F.
    if (!RunToTemporaries({callee.wReturn}, uint8_t(callee.nEntrySp - 2), bPause, stop)) {
        return stop;
    }
    std::string szValue;
    if (callee.pFunction && callee.pFunction->pType && callee.pFunction->pType->pTarget) {
        const Type& result = *callee.pFunction->pType->pTarget;
        const uint32_t nSize = TypeSize(program, result);
        CoreRegisters regs;
        std::vector<uint8_t> sfr;
        // Only non-void results of 1 to 4 bytes are shown. DPL and DPH are the SFRs at 0x82 and
        // 0x83, so a 2-byte int is read from DPL (low) and DPH (high).
        if (result.kind != TypeKind::Void && nSize >= 1 && nSize <= 4 && port.ReadRegisters(regs) &&
            ReadBytes(MemorySpace::Sfr, 0x82, 2, sfr)) {
            // sdcc returns values in DPL, DPH, B and A, lowest byte first.
            const uint8_t bytes[4] = {sfr[0], sfr[1], regs.nB, regs.nA};
            szValue = FormatValue(program, result, bytes, nSize);
        }
    }
    return StopAt(StopReason::Step, szValue);
}

// Without a location, it steps lines like next and goes on while the PC is at or before where it
// started in the same frame. With a location, it runs to that address or to the current function's
// return, whichever comes first, at any SP.
StopInfo SourceEngine::State::Until(const std::string& szLocation, std::atomic<bool>& bPause) {
    if (szLocation.empty()) {
        // Like next, but a jump back to an earlier line of the same frame goes on.
        CoreRegisters regs;
        if (!port.ReadRegisters(regs)) {
            return Failure();
        }
        const uint16_t wStart = regs.wPc;
        const uint8_t nSp = regs.nSp;
        for (;;) {
            // The loop ends on any stop that is not a plain step, on a PC past the start, or on a
            // change of frame.
            StopInfo stop = LineStep(false, bPause);
            if (stop.reason != StopReason::Step || !port.ReadRegisters(regs) || regs.wPc > wStart ||
                regs.nSp != nSp) {
                return stop;
            }
        }
    }
    uint16_t wAddress = 0;
    SourcePosition where;
    std::string szError;
    if (!Resolve(szLocation, wAddress, where, szError)) {
        return StopAt(StopReason::Error, szError);
    }
    std::vector<uint16_t> temporaries{wAddress};
    Unwind();
    uint8_t nSp = 0;
    if (frames.size() >= 2 && frames[0].bEntryKnown) {
        temporaries.push_back(frames[0].wReturn); // or the current function's return
    }
    StopInfo stop;
    // The stop is reported as a step even when it came at the function's return rather than the
    // location.
    if (RunToTemporaries(temporaries, nSp, bPause, stop)) {
        return StopAt(StopReason::Step);
    }
    return stop;
}

// After the reset, the run goes to main's first line past its prologue. Without main, it stops at
// the reset state.
StopInfo SourceEngine::State::Restart(std::atomic<bool>& bPause) {
    if (!port.Reset()) {
        return Failure();
    }
    const Function* pMain = program.FindFunction("main");
    if (!pMain || !pMain->bHasEntry) {
        return StopAt(StopReason::Step);
    }
    const uint16_t wBody = BodyStart(*pMain);
    StopInfo stop;
    if (RunToTemporaries({wBody}, 0, bPause, stop)) {
        return StopAt(BreakpointAt(wBody) ? StopReason::Breakpoint : StopReason::Step);
    }
    return stop;
}

} // namespace zorn::sourcedebug
