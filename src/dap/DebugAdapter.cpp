/*
 * Implements the adapter's requests on top of a SourceEngine and a TargetOpener. Register binds
 * each command to a member or lambda, and Launch reads the program files and opens the target.
 * Later requests act on the engine in m_pEngine until EndSession drops it. Run-type requests
 * answer first and then move the target through Move, which loops when a breakpoint change
 * interrupts a continue. Pause and disconnect run on the reader thread and reach the moving engine
 * through m_pRunning and m_nPauseSeq. Variable references given to the client index m_handles,
 * which each run clears, so older references fail.
 */
#include "DebugAdapter.hpp"

#include "Base64.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace zorn::dap {

using nlohmann::json;
using namespace zorn::sourcedebug;

namespace {

// The target has one thread of execution; every stopped event and thread list uses this id.
constexpr int kThreadId = 1;
// A pause for every run, requested or to come: the session ends.
constexpr int64_t kEveryRun = INT64_MAX;

// Memory references are "SPACE:ADDRESS" ("xdata:0x0100"); a bare address is in code memory.
struct SpaceRange {
    const char* szName;
    MemorySpace space;
    // dwFirst is the lowest valid address and dwEnd is one past the highest, as ReadMemory
    // compares them.
    uint32_t dwFirst;
    uint32_t dwEnd;
};
// Looked up by name in ReadMemory. In sfr, addresses below 0x80 count as unreadable.
constexpr SpaceRange kSpaces[] = {
    {"code", MemorySpace::Code, 0, 0x10000}, {"xdata", MemorySpace::Xdata, 0, 0x10000},
    {"idata", MemorySpace::Idata, 0, 0x100}, {"data", MemorySpace::Data, 0, 0x80},
    {"sfr", MemorySpace::Sfr, 0x80, 0x100},  {"pdata", MemorySpace::Pdata, 0, 0x100},
};

std::string Hex(uint32_t dwValue, int nDigits) {
    char szText[16];
    // Example: Hex(0x1F, 4) gives "0x001F"; the * takes the width from nDigits, and a value with
    // more digits keeps them all.
    std::snprintf(szText, sizeof szText, "0x%0*X", nDigits, static_cast<unsigned>(dwValue));
    return szText;
}

bool ParseAddress(const std::string& szText, uint32_t& dwValue) {
    // Example: "0x100" parses as hex 256 and "256" as decimal. OR-ing with 0x20 also accepts "0X".
    // The text "0x" alone is read as decimal and fails.
    const bool bHex = szText.size() > 2 && szText[0] == '0' && (szText[1] | 0x20) == 'x';
    const char* pFirst = szText.data() + (bHex ? 2 : 0);
    const char* pEnd = szText.data() + szText.size();
    const auto [pStop, error] = std::from_chars(pFirst, pEnd, dwValue, bHex ? 16 : 10);
    // Empty digits, trailing characters and values beyond 32 bits are all rejected.
    return pFirst != pEnd && error == std::errc{} && pStop == pEnd;
}

std::string BaseName(const std::string& szPath) {
    // Both slash kinds count, so client paths and debug-file paths compare by file name on either
    // system.
    const auto nSlash = szPath.find_last_of("/\\");
    return nSlash == std::string::npos ? szPath : szPath.substr(nSlash + 1);
}

std::string StringArgument(const json& arguments, const char* szName) {
    const auto it = arguments.find(szName);
    // A missing or null argument reads as the empty string; any other non-string is a
    // RequestError.
    if (it == arguments.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw RequestError(std::string("\"") + szName + "\" must be a string");
    }
    return it->get<std::string>();
}

} // namespace

DebugAdapter::DebugAdapter(Server& server, TargetOpener& opener)
    : m_server(server), m_opener(opener) {
    // Every route and hook is registered here, and each captures this object.
    Register();
}

DebugAdapter::~DebugAdapter() {
    // Closes the target if a session is still open.
    EndSession();
}

void DebugAdapter::Register() {
    using Thread = Server::Thread;
    // Wraps a member function as a Handler; Worker is the default thread, as in Server::On.
    const auto route = [this](const char* szCommand, json (DebugAdapter::*handler)(Request&),
                              Thread where = Thread::Worker) {
        m_server.On(
            szCommand, [this, handler](Request& request) { return (this->*handler)(request); },
            where);
    };
    route("initialize", &DebugAdapter::Initialize);
    route("launch", &DebugAdapter::Launch);
    route("setBreakpoints", &DebugAdapter::SetBreakpoints);
    route("setFunctionBreakpoints", &DebugAdapter::SetFunctionBreakpoints);
    // Exception breakpoints are accepted with an empty body and otherwise ignored.
    m_server.On("setExceptionBreakpoints", [](Request&) { return json::object(); });
    route("configurationDone", &DebugAdapter::ConfigurationDone);
    m_server.On("threads", [](Request&) {
        return json{{"threads", {{{"id", kThreadId}, {"name", "8051"}}}}};
    });
    route("stackTrace", &DebugAdapter::StackTrace);
    route("scopes", &DebugAdapter::Scopes);
    route("variables", &DebugAdapter::Variables);
    route("setVariable", &DebugAdapter::SetVariable);
    route("evaluate", &DebugAdapter::Evaluate);
    route("readMemory", &DebugAdapter::ReadMemory);
    m_server.On("continue", [this](Request& request) { return Run(request, Motion::Continue); });
    m_server.On("next", [this](Request& request) {
        // Instruction granularity turns any step into one machine instruction.
        const bool bInstruction = request.Arguments().value("granularity", "") == "instruction";
        return Run(request, bInstruction ? Motion::StepInstruction : Motion::Next);
    });
    m_server.On("stepIn", [this](Request& request) {
        const bool bInstruction = request.Arguments().value("granularity", "") == "instruction";
        return Run(request, bInstruction ? Motion::StepInstruction : Motion::StepIn);
    });
    m_server.On("stepOut", [this](Request& request) { return Run(request, Motion::StepOut); });
    // Pause and disconnect run on the reader, so they can reach a target that the worker is still
    // moving.
    route("pause", &DebugAdapter::Pause, Thread::Reader);
    route("disconnect", &DebugAdapter::Disconnect, Thread::Reader);
    m_server.OnArrival([this](const std::string& szCommand) { OnArrival(szCommand); });
    // When the input ends, every run counts as paused and a run in progress is stopped, so the
    // worker can finish and Run can join it.
    m_server.OnEnd([this] {
        m_nPauseSeq = kEveryRun;
        if (SourceEngine* pEngine = m_pRunning.load()) {
            pEngine->Pause();
        }
    });
}

SourceEngine& DebugAdapter::Engine() {
    // Every request that needs a program goes through here, so before a launch such requests fail
    // with this message.
    if (!m_pEngine) {
        throw RequestError("no program is loaded (launch one first)");
    }
    return *m_pEngine;
}

json DebugAdapter::Initialize(Request& request) {
    // EngineLine and ClientLine convert lines in both directions according to this flag.
    m_bLinesStartAt1 = request.Arguments().value("linesStartAt1", true);
    return {
        {"supportsConfigurationDoneRequest", true},
        {"supportsFunctionBreakpoints", true},
        {"supportsSetVariable", true},
        {"supportsEvaluateForHovers", true},
        {"supportsReadMemoryRequest", true},
        {"supportsSteppingGranularity", true},
        {"supportsConditionalBreakpoints", false},
        {"supportsHitConditionalBreakpoints", false},
        {"supportsLogPoints", false},
        {"supportsRestartRequest", false},
        {"supportsTerminateRequest", false},
    };
}

json DebugAdapter::Launch(Request& request) {
    // One launch per session; only EndSession clears m_pEngine.
    if (m_pEngine) {
        throw RequestError("a program is already being debugged");
    }
    const json& arguments = request.Arguments();
    LaunchArguments launch;
    launch.szProgram = StringArgument(arguments, "program");
    if (launch.szProgram.empty()) {
        throw RequestError("the launch configuration names no \"program\" (the .ihx file)");
    }
    launch.szCdb = StringArgument(arguments, "cdb");
    // Without a chip the target names it: ZORN_CHIP, the project's settings or the chip itself.
    launch.szChip = StringArgument(arguments, "chip");
    launch.szSimState = StringArgument(arguments, "simState");
    launch.szProjectDir = StringArgument(arguments, "projectDir");
    launch.szConfDir = StringArgument(arguments, "conf");
    launch.bStopOnEntry = arguments.value("stopOnEntry", false);
    // A sourceDirs value that is not an array of strings throws a json exception, which Serve
    // reports as invalid arguments.
    if (const auto it = arguments.find("sourceDirs"); it != arguments.end()) {
        launch.sourceDirs = it->get<std::vector<std::string>>();
    }
    const std::string szEmulator = StringArgument(arguments, "emulator");
    // An empty emulator leaves bSim false, the same as "usb".
    if (szEmulator != "" && szEmulator != "sim" && szEmulator != "usb") {
        throw RequestError("\"emulator\" is \"sim\" (the virtual emulator) or \"usb\", not \"" +
                           szEmulator + "\"");
    }
    launch.bSim = szEmulator == "sim";

    // The program's files first: a debug file that cannot be used leaves the chip untouched.
    LoadOptions load;
    load.szHexPath = launch.szProgram;
    load.szCdbPath = launch.szCdb;
    load.sourceDirs = launch.sourceDirs;
    ProgramFiles files;
    std::string szError;
    std::vector<std::string> warnings;
    // A failure here comes before any target is opened, so there is nothing to close.
    if (!ReadProgramFiles(load, files, szError, warnings)) {
        throw RequestError(szError);
    }
    // The port stays with the opener; EndSession ends it through Close.
    TargetPort* pPort = m_opener.Open(launch, szError);
    if (!pPort) {
        throw RequestError(szError);
    }
    auto pEngine = std::make_unique<SourceEngine>(*pPort);
    pEngine->Load(std::move(files));
    for (const std::string& szWarning : warnings) {
        m_server.Event("output", {{"category", "console"}, {"output", szWarning + "\n"}});
    }
    // Program output from the engine reaches the client as stdout output events until EndSession
    // removes the callback.
    pEngine->SetOutputCallback([this](std::string_view text) {
        m_server.Event("output", {{"category", "stdout"}, {"output", std::string(text)}});
    });
    m_pEngine = std::move(pEngine);
    m_bStopOnEntry = launch.bStopOnEntry;
    // Breakpoints come after the launch's answer: the program must be known to place them.
    request.Respond();
    m_server.Event("initialized");
    return json::object();
}

std::string DebugAdapter::FileInProgram(const std::string& szPath) const {
    const CdbProgram& program = m_pEngine->Program();
    std::string szByName;
    // An exact path match wins at once. Otherwise the first file with the same base name is used,
    // and an empty result means the program has no such file. Example: a client path ending in
    // "main.c" matches a line record "main.c".
    for (const LineRecord& line : program.cLines) {
        if (line.szFile == szPath) {
            return line.szFile;
        }
        if (szByName.empty() && BaseName(line.szFile) == BaseName(szPath)) {
            szByName = line.szFile;
        }
    }
    return szByName;
}

uint32_t DebugAdapter::EngineLine(int64_t nLine) const {
    const int64_t nOneBased = nLine + (m_bLinesStartAt1 ? 0 : 1);
    if (nOneBased < 1 || nOneBased > UINT32_MAX) {
        throw RequestError("line " + std::to_string(nLine) + " is not a line of a file");
    }
    return static_cast<uint32_t>(nOneBased);
}

json DebugAdapter::SetBreakpoints(Request& request) {
    SourceEngine& engine = Engine();
    const json& arguments = request.Arguments();
    const json source = arguments.value("source", json::object());
    // The file to match is source.path, falling back to source.name.
    const std::string szPath = source.value("path", source.value("name", std::string()));
    std::vector<uint32_t> lines;
    // The breakpoints array is read first, and the lines array is used only when it is absent. A
    // breakpoint without a line throws from at().
    if (const auto it = arguments.find("breakpoints"); it != arguments.end()) {
        for (const json& breakpoint : *it) {
            lines.push_back(EngineLine(breakpoint.at("line").get<int64_t>()));
        }
    } else if (const auto itLines = arguments.find("lines"); itLines != arguments.end()) {
        for (const json& line : *itLines) {
            lines.push_back(EngineLine(line.get<int64_t>()));
        }
    }
    json breakpoints = json::array();
    const std::string szFile = FileInProgram(szPath);
    // No file in the program matches, so every line is reported unverified and the engine is not
    // asked.
    if (szFile.empty()) {
        for (const uint32_t nLine : lines) {
            breakpoints.push_back({{"verified", false},
                                   {"line", ClientLine(nLine)},
                                   {"source", source},
                                   {"message", "the program has no code from " + szPath}});
        }
        return {{"breakpoints", breakpoints}};
    }
    const std::vector<BreakpointInfo> placed = engine.SetFileBreakpoints(szFile, lines);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        json breakpoint = BreakpointJson(placed[i]);
        // A placed breakpoint with no source position keeps the line and source the client sent,
        // matched by index.
        if (!placed[i].where.nLine && i < lines.size()) {
            breakpoint["line"] = ClientLine(lines[i]);
            breakpoint["source"] = source;
        }
        breakpoints.push_back(std::move(breakpoint));
        if (placed[i].nId) {
            // Recorded as already known to the client, so ReportBreakpointChanges sends no change
            // event for it.
            m_reported[placed[i].nId] = placed[i].bVerified;
        }
    }
    ReportBreakpointChanges();
    return {{"breakpoints", breakpoints}};
}

json DebugAdapter::SetFunctionBreakpoints(Request& request) {
    SourceEngine& engine = Engine();
    std::vector<std::string> names;
    for (const json& breakpoint : request.Arguments().value("breakpoints", json::array())) {
        names.push_back(breakpoint.at("name").get<std::string>());
    }
    json breakpoints = json::array();
    // Each request replaces the whole set of function breakpoints, so their ids are gathered
    // afresh.
    m_functionBreakpoints.clear();
    for (const BreakpointInfo& placed : engine.SetFunctionBreakpoints(names)) {
        breakpoints.push_back(BreakpointJson(placed));
        if (placed.nId) {
            m_reported[placed.nId] = placed.bVerified;
            m_functionBreakpoints.insert(placed.nId);
        }
    }
    ReportBreakpointChanges();
    return {{"breakpoints", breakpoints}};
}

void DebugAdapter::ReportBreakpointChanges() {
    // Sends a changed event for each engine breakpoint whose verified state differs from what was
    // last reported. Ids never reported send nothing, and ids the engine no longer has drop out of
    // m_reported.
    std::map<int, bool> current;
    for (const BreakpointInfo& breakpoint : m_pEngine->Breakpoints()) {
        if (!breakpoint.nId) {
            continue;
        }
        current[breakpoint.nId] = breakpoint.bVerified;
        const auto it = m_reported.find(breakpoint.nId);
        if (it != m_reported.end() && it->second != breakpoint.bVerified) {
            m_server.Event("breakpoint",
                           {{"reason", "changed"}, {"breakpoint", BreakpointJson(breakpoint)}});
        }
    }
    m_reported = std::move(current);
}

json DebugAdapter::BreakpointJson(const BreakpointInfo& breakpoint) const {
    json result = {{"verified", breakpoint.bVerified}};
    if (breakpoint.nId) {
        result["id"] = breakpoint.nId;
    }
    // A breakpoint with no line gets no line or source in its JSON.
    if (breakpoint.where.nLine) {
        result["line"] = ClientLine(breakpoint.where.nLine);
        result["source"] = SourceJson(breakpoint.where);
    }
    // Verified breakpoints carry their code address, and unverified ones carry the engine's
    // message.
    if (breakpoint.bVerified) {
        result["instructionReference"] = Hex(breakpoint.wAddress, 4);
    } else {
        result["message"] = breakpoint.szMessage;
    }
    return result;
}

json DebugAdapter::SourceJson(const SourcePosition& where) const {
    // Without a path the client cannot open the file, so only its name is sent and it is shown
    // de-emphasised.
    if (where.szPath.empty()) {
        return {{"name", BaseName(where.szFile)}, {"presentationHint", "deemphasize"}};
    }
    return {{"name", BaseName(where.szFile)}, {"path", where.szPath}};
}

json DebugAdapter::ConfigurationDone(Request& request) {
    // Before a launch there is nothing to start, and the request still succeeds.
    if (!m_pEngine) {
        return json::object();
    }
    // With stopOnEntry the target runs to main, and that stop is reported as the entry.
    return Run(request, m_bStopOnEntry ? Motion::ToMain : Motion::Continue);
}

json DebugAdapter::Run(Request& request, Motion motion) {
    Engine();
    // The answer goes out before the target moves, so the client is not held until the stop. Only
    // a continue request says that all threads continued.
    request.Respond(motion == Motion::Continue && request.Command() == "continue"
                        ? json{{"allThreadsContinued", true}}
                        : json::object());
    // References from the previous stop become invalid once the target runs.
    m_handles.clear();
    ReportStop(Move(motion, request.Seq()), motion == Motion::ToMain);
    return json::object();
}

StopInfo DebugAdapter::Move(Motion motion, int64_t nSeq) {
    SourceEngine& engine = *m_pEngine;
    m_bContinuing = motion == Motion::Continue;
    // A pause the editor sent after this run request, however early, stops this run.
    const auto paused = [this, nSeq] { return m_nPauseSeq > nSeq; };
    StopInfo stop;
    while (true) {
        // Pause() sets m_nPauseSeq before it looks at m_pRunning, this the other way round:
        // either this sees the pause or the pause reaches the engine.
        m_pRunning = &engine;
        // Drops a pause left over from an earlier run, then applies one that is due now.
        engine.ClearPause();
        if (paused()) {
            engine.Pause();
        }
        switch (motion) {
        case Motion::Continue:
            stop = engine.Continue();
            break;
        case Motion::Next:
            stop = engine.Next();
            break;
        case Motion::StepIn:
            stop = engine.Step();
            break;
        case Motion::StepOut:
            stop = engine.Finish();
            break;
        case Motion::StepInstruction:
            stop = engine.StepInstruction();
            break;
        case Motion::ToMain:
            stop = engine.Until("main");
            break;
        }
        m_pRunning = nullptr;
        // A breakpoint change stopped the run: apply it and go on, unless the user paused too.
        if (stop.reason == StopReason::Pause && m_bReconfigure.exchange(false) && !paused()) {
            m_server.ServeQueued();
            continue;
        }
        break;
    }
    // Both flags are reset so that a late OnArrival cannot mark the next run.
    m_bContinuing = false;
    m_bReconfigure = false;
    return stop;
}

void DebugAdapter::OnArrival(const std::string& szCommand) {
    // Only breakpoint changes interrupt a run; other requests wait in the queue.
    if (szCommand != "setBreakpoints" && szCommand != "setFunctionBreakpoints") {
        return;
    }
    // The emulator takes breakpoints while it is halted: a continue stops for the change and
    // goes on after it. Steps are short; a change waits for their end.
    if (SourceEngine* pEngine = m_pRunning.load(); pEngine && m_bContinuing) {
        // The flag is set before Pause, so Move sees it once the engine stops.
        m_bReconfigure = true;
        pEngine->Pause();
    }
}

void DebugAdapter::ReportStop(const StopInfo& stop, bool bEntry) {
    json body = {{"threadId", kThreadId}, {"allThreadsStopped", true}};
    switch (stop.reason) {
    case StopReason::Breakpoint:
        // Ids recorded by SetFunctionBreakpoints are reported as function breakpoints.
        body["reason"] =
            m_functionBreakpoints.count(stop.nBreakpointId) ? "function breakpoint" : "breakpoint";
        body["hitBreakpointIds"] = {stop.nBreakpointId};
        break;
    case StopReason::Step:
        // A step stop that ends ToMain is the entry stop that stopOnEntry asked for.
        body["reason"] = bEntry ? "entry" : "step";
        break;
    case StopReason::Pause:
        body["reason"] = "pause";
        break;
    // The end of the program sends exited and terminated instead of stopped, always with exit code
    // 0.
    case StopReason::Exit:
        m_server.Event("output",
                       {{"category", "console"},
                        {"output", "The program has ended at " + Hex(stop.wPc, 4) + ".\n"}});
        m_server.Event("exited", {{"exitCode", 0}});
        m_server.Event("terminated");
        return;
    case StopReason::Error:
        // A target failure is reported on stderr and as an exception stop carrying the engine's
        // message.
        m_server.Event("output", {{"category", "stderr"}, {"output", stop.szMessage + "\n"}});
        body["reason"] = "exception";
        body["description"] = "The target failed";
        body["text"] = stop.szMessage;
        break;
    }
    m_server.Event("stopped", body);
}

json DebugAdapter::StackTrace(Request& request) {
    SourceEngine& engine = Engine();
    const json& arguments = request.Arguments();
    // startFrame and levels default to 0, and levels 0 means every frame from startFrame on.
    const auto nStart = arguments.value("startFrame", 0u);
    const auto nLevels = arguments.value("levels", 0u);
    const std::vector<Frame> frames = engine.Backtrace();
    json result = json::array();
    for (std::size_t i = nStart; i < frames.size() && (!nLevels || i < nStart + nLevels); ++i) {
        const Frame& frame = frames[i];
        std::string szName =
            frame.where.szFunction.empty() ? Hex(frame.wPc, 4) : frame.where.szFunction;
        if (frame.bInterrupt) {
            szName += " [interrupt]";
        }
        // Frame ids are levels counted from 1, so Scopes and Evaluate subtract 1 and treat 0 as no
        // frame.
        json item = {{"id", frame.nLevel + 1},
                     {"name", szName},
                     {"line", frame.where.nLine ? ClientLine(frame.where.nLine) : 0},
                     {"column", frame.where.nLine ? 1 : 0},
                     {"instructionPointerReference", Hex(frame.wPc, 4)}};
        // A frame with no source line gets no source and is shown subtle, with line and column 0.
        if (frame.where.nLine) {
            item["source"] = SourceJson(frame.where);
        } else {
            item["presentationHint"] = "subtle";
        }
        result.push_back(std::move(item));
    }
    // totalFrames is the full count, so the client can page through the rest.
    return {{"stackFrames", result}, {"totalFrames", frames.size()}};
}

json DebugAdapter::Scopes(Request& request) {
    SourceEngine& engine = Engine();
    const int64_t nFrameId = request.Arguments().at("frameId").get<int64_t>();
    // Selecting the frame also checks that it exists.
    if (nFrameId < 1 || !engine.SelectFrame(static_cast<uint32_t>(nFrameId - 1))) {
        throw RequestError("there is no frame " + std::to_string(nFrameId));
    }
    const auto nFrame = static_cast<uint32_t>(nFrameId - 1);
    json scopes = json::array();
    for (const Scope& scope : engine.Scopes(nFrame)) {
        // A scope with no variables gets reference 0, which the client shows as not expandable.
        // The handle keeps the frame so Variables can select it again.
        json item = {{"name", scope.szName},
                     {"variablesReference",
                      scope.variables ? NewHandle({nFrame, false, scope.variables}) : 0},
                     {"expensive", false}};
        if (scope.kind == ScopeKind::Locals) {
            item["presentationHint"] = "locals";
        } else if (scope.kind == ScopeKind::Arguments) {
            item["presentationHint"] = "arguments";
        }
        scopes.push_back(std::move(item));
    }
    // Registers are listed only for the innermost frame.
    if (nFrame == 0) {
        scopes.push_back({{"name", "Registers"},
                          {"presentationHint", "registers"},
                          {"variablesReference", NewHandle({0, true, 0})},
                          {"expensive", false}});
    }
    return {{"scopes", scopes}};
}

uint32_t DebugAdapter::NewHandle(const Handle& handle) {
    m_handles.push_back(handle);
    // Handles are numbered from 1 in creation order, which leaves 0 to mean no children.
    return static_cast<uint32_t>(m_handles.size());
}

const DebugAdapter::Handle& DebugAdapter::FindHandle(int64_t nReference) const {
    // Run clears m_handles, so a reference from before the last run lands out of range here.
    if (nReference < 1 || static_cast<uint64_t>(nReference) > m_handles.size()) {
        throw RequestError("variablesReference " + std::to_string(nReference) +
                           " is not valid (the target ran since it was given)");
    }
    return m_handles[static_cast<std::size_t>(nReference - 1)];
}

json DebugAdapter::VariableJson(const Variable& variable, uint32_t nFrame) {
    json item = {{"name", variable.szName},
                 {"value", variable.szValue},
                 {"type", variable.szType},
                 {"variablesReference",
                  variable.children ? NewHandle({nFrame, false, variable.children}) : 0}};
    if (!variable.szExpression.empty()) {
        item["evaluateName"] = variable.szExpression;
    }
    if (!variable.bAvailable) {
        // A value that is not available is shown read-only.
        item["presentationHint"] = {{"attributes", {"readOnly"}}};
    }
    return item;
}

json DebugAdapter::Variables(Request& request) {
    SourceEngine& engine = Engine();
    const json& arguments = request.Arguments();
    const Handle handle = FindHandle(arguments.at("variablesReference").get<int64_t>());
    json variables = json::array();
    if (handle.bRegisters) {
        const CoreRegisters regs = engine.Registers();
        // The registers scope lists PC, SP, A, B, PSW and DPTR, then R0 to R7, none of them
        // expandable.
        const std::pair<const char*, std::string> named[] = {
            {"PC", Hex(regs.wPc, 4)}, {"SP", Hex(regs.nSp, 2)},   {"A", Hex(regs.nA, 2)},
            {"B", Hex(regs.nB, 2)},   {"PSW", Hex(regs.nPsw, 2)}, {"DPTR", Hex(regs.wDptr, 4)},
        };
        for (const auto& [szName, szValue] : named) {
            variables.push_back({{"name", szName}, {"value", szValue}, {"variablesReference", 0}});
        }
        for (int i = 0; i < 8; ++i) {
            variables.push_back({{"name", "R" + std::to_string(i)},
                                 {"value", Hex(regs.r[i], 2)},
                                 {"variablesReference", 0}});
        }
        return {{"variables", variables}};
    }
    // Children are read in the frame where the handle was made, which may differ from the frame
    // selected last.
    if (engine.SelectedFrame() != handle.nFrame) {
        engine.SelectFrame(handle.nFrame);
    }
    const std::vector<Variable> children = engine.Children(handle.ref);
    // Example: with 10 children, start 8 and count 5, nEnd is min(10, 13) = 10, so two are sent;
    // count 0 sends every child from start.
    const auto nStart = std::min<std::size_t>(arguments.value("start", 0u), children.size());
    const auto nCount = arguments.value("count", 0u);
    const std::size_t nEnd = nCount ? std::min(children.size(), nStart + nCount) : children.size();
    for (std::size_t i = nStart; i < nEnd; ++i) {
        variables.push_back(VariableJson(children[i], handle.nFrame));
    }
    return {{"variables", variables}};
}

json DebugAdapter::SetVariable(Request& request) {
    SourceEngine& engine = Engine();
    const json& arguments = request.Arguments();
    const Handle handle = FindHandle(arguments.at("variablesReference").get<int64_t>());
    const std::string szName = arguments.at("name").get<std::string>();
    const std::string szValue = arguments.at("value").get<std::string>();
    if (handle.bRegisters) {
        throw RequestError("registers cannot be set from the variables view");
    }
    if (engine.SelectedFrame() != handle.nFrame) {
        engine.SelectFrame(handle.nFrame);
    }
    std::string szExpression;
    // The name is looked up among the handle's children to find the expression to assign. A child
    // without one is assigned by its name.
    for (const Variable& variable : engine.Children(handle.ref)) {
        if (variable.szName == szName) {
            szExpression = variable.szExpression.empty() ? szName : variable.szExpression;
            break;
        }
    }
    if (szExpression.empty()) {
        throw RequestError("no variable \"" + szName + "\" here");
    }
    const EvalResult result = engine.Assign(szExpression, szValue);
    if (!result.bOk) {
        throw RequestError(result.szError);
    }
    json body = VariableJson(result.value, handle.nFrame);
    // Only value, type and variablesReference of the new value are returned.
    return {{"value", body["value"]},
            {"type", body["type"]},
            {"variablesReference", body["variablesReference"]}};
}

json DebugAdapter::Evaluate(Request& request) {
    SourceEngine& engine = Engine();
    const json& arguments = request.Arguments();
    // With a frameId the expression is evaluated in that frame; without one, in whichever frame is
    // selected.
    if (const auto it = arguments.find("frameId"); it != arguments.end()) {
        const int64_t nFrameId = it->get<int64_t>();
        if (nFrameId < 1 || !engine.SelectFrame(static_cast<uint32_t>(nFrameId - 1))) {
            throw RequestError("there is no frame " + std::to_string(nFrameId));
        }
    }
    const EvalResult result = engine.Evaluate(arguments.at("expression").get<std::string>());
    if (!result.bOk) {
        throw RequestError(result.szError);
    }
    json body = VariableJson(result.value, engine.SelectedFrame());
    return {{"result", body["value"]},
            {"type", body["type"]},
            {"variablesReference", body["variablesReference"]}};
}

json DebugAdapter::ReadMemory(Request& request) {
    SourceEngine& engine = Engine();
    const json& arguments = request.Arguments();
    const std::string szReference = arguments.at("memoryReference").get<std::string>();
    const auto nColon = szReference.find(':');
    // A reference without a colon is a code address, such as "0x0100".
    const std::string szSpace =
        nColon == std::string::npos ? "code" : szReference.substr(0, nColon);
    const auto* pSpace = std::find_if(std::begin(kSpaces), std::end(kSpaces),
                                      [&](const SpaceRange& s) { return szSpace == s.szName; });
    uint32_t dwBase = 0;
    if (pSpace == std::end(kSpaces) ||
        !ParseAddress(nColon == std::string::npos ? szReference : szReference.substr(nColon + 1),
                      dwBase)) {
        throw RequestError("memory reference \"" + szReference +
                           "\" is not SPACE:ADDRESS (code, xdata, idata, data, sfr, pdata)");
    }
    // The offset may be negative, and the sum is kept in 64 bits so that it cannot wrap.
    const int64_t nFirst = int64_t{dwBase} + arguments.value("offset", int64_t{0});
    const int64_t nCount = arguments.at("count").get<int64_t>();
    if (nCount < 0) {
        throw RequestError("count is negative");
    }
    // A start outside the space reads nothing and reports every byte as unreadable; a negative
    // start is reported as address 0.
    if (nFirst < pSpace->dwFirst || nFirst >= pSpace->dwEnd) {
        return {{"address", Hex(static_cast<uint32_t>(std::max<int64_t>(nFirst, 0)), 4)},
                {"unreadableBytes", nCount}};
    }
    // Example: xdata from 0xFFF0 with count 32 gives dwEnd - nFirst = 16, so 16 bytes are read and
    // 16 are unreadable.
    const auto nReadable = static_cast<uint32_t>(std::min<int64_t>(nCount, pSpace->dwEnd - nFirst));
    std::vector<uint8_t> bytes;
    if (nReadable &&
        !engine.ReadMemory(pSpace->space, static_cast<uint16_t>(nFirst), nReadable, bytes)) {
        throw RequestError("cannot read " + std::to_string(nReadable) + " bytes of " +
                           pSpace->szName + " at " + Hex(static_cast<uint32_t>(nFirst), 4));
    }
    json body = {{"address", Hex(static_cast<uint32_t>(nFirst), 4)}, {"data", Base64(bytes)}};
    if (nCount > nReadable) {
        body["unreadableBytes"] = nCount - nReadable;
    }
    return body;
}

json DebugAdapter::Pause(Request& request) {
    // The largest seq wins, so a pause never moves m_nPauseSeq backwards and a kEveryRun set by
    // disconnect stays.
    m_nPauseSeq = std::max(m_nPauseSeq.load(), request.Seq());
    if (SourceEngine* pEngine = m_pRunning.load()) {
        pEngine->Pause();
    }
    return json::object();
}

// Served on the reader: a running target is stopped, the worker is waited for, then the
// session ends and nothing after this request is served.
json DebugAdapter::Disconnect(Request& request) {
    // Every run now counts as paused, including one the worker starts before WaitIdle returns.
    m_nPauseSeq = kEveryRun;
    if (SourceEngine* pEngine = m_pRunning.load()) {
        pEngine->Pause();
    }
    // Waits until the worker has finished and the queue is empty before the engine is destroyed.
    m_server.WaitIdle();
    EndSession();
    // The answer comes after the session is closed, and Stop then ends Run's loop so no later
    // request is served.
    request.Respond();
    m_server.Stop();
    return json::object();
}

void DebugAdapter::EndSession() {
    if (!m_pEngine) {
        return;
    }
    // The output callback goes first, then the engine, then the handles that refer to its
    // variables.
    m_pEngine->SetOutputCallback({});
    m_pEngine.reset();
    m_handles.clear();
    // An error from closing cannot fail the request, so it reaches the client as stderr output.
    if (const std::string szError = m_opener.Close(); !szError.empty()) {
        m_server.Event("output", {{"category", "stderr"}, {"output", szError + "\n"}});
    }
}

} // namespace zorn::dap
