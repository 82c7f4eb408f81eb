// zorn debug PROGRAM.ihx: source-level debugging of an sdcc program with gdb's command names,
// on the source engine. Interactive with line editing and history, or a batch of commands
// (-x FILE, --batch); --json prints one JSON object per command.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"
#include "LoadSession.hpp"
#include "SourceEngine.hpp"
#include "SourceTarget.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if ZORN_HAVE_LIBEDIT
#include <editline/readline.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace zorn::sourcedebug;
using zorn::cli::Json;

// The -x scripts run in the given order before standard input is read.
struct Options {
    zorn::cli::LoadOptions load;
    std::string szCdb;
    std::vector<std::string> sourceDirs;
    std::vector<std::string> scripts;
    bool bBatch = false;
};

// Only the handler sets this and only the watcher thread clears it; a volatile sig_atomic_t is
// what a signal handler may write.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

// Ctrl-C while the target runs: a watcher thread turns the signal into the engine's pause
// (a signal handler may not talk to the emulator).
class InterruptWatcher {
public:
    // The members are initialised in declaration order, so the handler is installed and the old
    // one saved before the thread starts, and m_bDone exists before Watch reads it.
    explicit InterruptWatcher(SourceEngine& engine)
        : m_engine(engine), m_previous(std::signal(SIGINT, onInterrupt)),
          m_thread([this] { Watch(); }) {
        interrupted = 0;
    }
    // Setting m_bDone lets the loop end within one 20 ms sleep. The old handler is restored only
    // after the thread has joined, so Ctrl-C between commands behaves as it did before the run.
    ~InterruptWatcher() {
        m_bDone = true;
        m_thread.join();
        std::signal(SIGINT, m_previous);
    }

private:
    // Polling every 20 ms means a pause can reach the engine up to about 20 ms after Ctrl-C.
    void Watch() {
        while (!m_bDone) {
            if (interrupted) {
                interrupted = 0;
                m_engine.Pause();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    SourceEngine& m_engine;
    void (*m_previous)(int);
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

const char* ReasonName(StopReason reason) {
    switch (reason) {
    case StopReason::Breakpoint:
        return "breakpoint";
    case StopReason::Step:
        return "step";
    case StopReason::Pause:
        return "pause";
    case StopReason::Exit:
        return "exit";
    case StopReason::Error:
        return "error";
    }
    // This covers values outside the enumerators listed.
    return "?";
}

// Hex(0x1F) gives "0x001f" and Hex(5, 1) gives "0x5"; 16 bytes hold any 32-bit value in this form.
std::string Hex(unsigned nValue, int nDigits = 4) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%0*x", nDigits, nValue);
    return szText;
}

// Splits "x/8xb ADDR" style and plain words.
std::vector<std::string> Words(const std::string& szLine) {
    std::istringstream in(szLine);
    std::vector<std::string> words;
    for (std::string szWord; in >> szWord;) {
        words.push_back(szWord);
    }
    return words;
}

// Gives the text after nSkipWords words with its inner spacing kept: Rest("print  x + 1", 1) skips
// "print", then the blanks, and returns "x + 1". When the line has no more words than are skipped,
// the result is empty.
std::string Rest(const std::string& szLine, size_t nSkipWords) {
    size_t nAt = 0;
    for (size_t n = 0; n < nSkipWords; ++n) {
        nAt = szLine.find_first_not_of(" \t", nAt);
        nAt = nAt == std::string::npos ? nAt : szLine.find_first_of(" \t", nAt);
        if (nAt == std::string::npos) {
            return {};
        }
    }
    nAt = szLine.find_first_not_of(" \t", nAt);
    return nAt == std::string::npos ? std::string() : szLine.substr(nAt);
}

class Debugger {
public:
    Debugger(SourceEngine& engine, bool bJson) : m_engine(engine), m_bJson(bJson) {
        // The callback captures this, which is why the destructor replaces it with an empty one.
        // Program output becomes {"output": ...} in JSON mode, or is written straight to stdout
        // and flushed.
        m_engine.SetOutputCallback([this](std::string_view text) {
            if (m_bJson) {
                Emit({{"output", std::string(text)}});
            } else {
                std::fwrite(text.data(), 1, text.size(), stdout);
                std::fflush(stdout);
            }
        });
    }
    ~Debugger() { m_engine.SetOutputCallback({}); }

    // One command line; false when the session ends.
    bool Execute(const std::string& szLine, bool& bFailed) {
        std::vector<std::string> words = Words(szLine);
        if (words.empty()) {
            return true;
        }
        std::string szCommand = words[0];
        std::string szSuffix;
        // "x/8xb" splits into command "x" and suffix "8xb", and "print/x" into "print" and "x".
        if (const size_t nSlash = szCommand.find('/'); nSlash != std::string::npos) {
            szSuffix = szCommand.substr(nSlash + 1);
            szCommand = szCommand.substr(0, nSlash);
        }
        // The arguments come from the original line rather than from words, so an expression keeps
        // its spacing.
        const std::string szArgs = Rest(szLine, 1);
        const auto is = [&](std::initializer_list<const char*> names) {
            for (const char* szName : names) {
                if (szCommand == szName) {
                    return true;
                }
            }
            return false;
        };
        // bFailed is reset for each line. Only quit returns false, and an unknown command sets
        // bFailed but keeps the session going.
        bFailed = false;
        if (is({"quit", "q", "exit"})) {
            return false;
        }
        // tbreak is handled exactly as break.
        if (is({"break", "b", "br", "tbreak"})) {
            Break(szArgs, bFailed);
        } else if (is({"delete", "d"})) {
            Delete(szArgs, bFailed);
        } else if (is({"continue", "c", "cont"})) {
            Run([&] { return m_engine.Continue(); });
        } else if (is({"next", "n"})) {
            Repeat(szArgs, [&] { return m_engine.Next(); });
        } else if (is({"step", "s"})) {
            Repeat(szArgs, [&] { return m_engine.Step(); });
        } else if (is({"stepi", "si"})) {
            Repeat(szArgs, [&] { return m_engine.StepInstruction(); });
        } else if (is({"finish", "fin"})) {
            Run([&] { return m_engine.Finish(); });
        } else if (is({"until", "u", "advance"})) {
            Run([&] { return m_engine.Until(szArgs); });
        } else if (is({"run", "r"})) {
            // When Restart stops with a Step reason, run continues at once, while start reports
            // Restart's own stop.
            Run([&] {
                const StopInfo stop = m_engine.Restart();
                return stop.reason == StopReason::Step ? m_engine.Continue() : stop;
            });
        } else if (is({"start"})) {
            Run([&] { return m_engine.Restart(); });
        } else if (is({"backtrace", "bt", "where"})) {
            Backtrace();
        } else if (is({"frame", "f", "up", "down"})) {
            SelectFrame(szCommand, szArgs, bFailed);
        } else if (is({"print", "p", "output", "inspect"})) {
            Print(szArgs, szSuffix, bFailed);
        } else if (is({"display"})) {
            if (szArgs.empty()) {
                ShowDisplays();
            } else {
                // The expression is kept and printed now, and Run shows it again after every
                // motion command.
                m_displays.push_back(szArgs);
                Print(szArgs, szSuffix, bFailed);
            }
        } else if (is({"undisplay"})) {
            m_displays.clear();
        } else if (is({"set"})) {
            Set(szArgs, bFailed);
        } else if (is({"x"})) {
            Examine(szSuffix, szArgs, bFailed);
        } else if (is({"info", "i"})) {
            // Only the second word is passed on, so anything after it is ignored.
            Info(words.size() > 1 ? words[1] : "", bFailed);
        } else if (is({"list", "l"})) {
            List(szArgs, bFailed);
        } else if (is({"help", "h"})) {
            Say("break LOCATION, delete [N], run, start, continue, next [N], step [N], stepi, "
                "finish, "
                "until [LOCATION], advance LOCATION, backtrace, frame N, up, down, print EXPR, "
                "print/x "
                "EXPR, display EXPR, undisplay, set var EXPR = VALUE, x/NFU ADDRESS, info "
                "breakpoints|locals|args|registers|frame|display, list [LOCATION], quit\n"
                "LOCATION: FILE:LINE, LINE, FUNCTION or *ADDRESS; ADDRESS: an expression or "
                "SPACE:NUMBER (code, xdata, idata, data, sfr)");
        } else {
            Error("Undefined command: \"" + szCommand + "\".  Try \"help\".");
            bFailed = true;
        }
        return true;
    }

    bool Ended() const { return m_bEnded; }

private:
    void Say(const std::string& szText) {
        if (m_bJson) {
            Emit({{"text", szText}});
        } else {
            std::printf("%s\n", szText.c_str());
        }
    }
    void Error(const std::string& szText) {
        if (m_bJson) {
            Emit({{"error", szText}});
        } else {
            std::printf("%s\n", szText.c_str());
        }
    }
    void Emit(const Json& json) {
        std::printf("%s\n", zorn::cli::JsonText(json).c_str());
        zorn::cli::NoteJsonPrinted();
    }

    // Line numbers are 1-based. An out-of-range line gives just the number and a tab.
    std::string SourceLine(const SourcePosition& where) {
        const std::vector<std::string> lines = m_engine.SourceLines(where.szFile);
        std::string szText = std::to_string(where.nLine) + "\t";
        if (where.nLine >= 1 && where.nLine <= lines.size()) {
            szText += lines[where.nLine - 1];
        }
        return szText;
    }

    void Break(const std::string& szLocation, bool& bFailed) {
        std::string szTarget = szLocation;
        if (szTarget.empty()) {
            const StopInfo here = m_engine.Where();
            // With no location, the breakpoint goes at the current pc, written in decimal after
            // "*" (pc 0x1234 gives "*4660").
            szTarget = "*" + std::to_string(here.wPc);
        }
        const BreakpointInfo breakpoint = m_engine.AddBreakpoint(szTarget);
        // A breakpoint that is not verified counts as a failure. In text mode, nId 0 means no
        // breakpoint was created, so only the message is shown.
        bFailed = !breakpoint.bVerified;
        if (m_bJson) {
            Emit({{"breakpoint", BreakpointJson(breakpoint)}});
            return;
        }
        if (breakpoint.nId == 0) {
            Error(breakpoint.szMessage);
            return;
        }
        std::string szText =
            "Breakpoint " + std::to_string(breakpoint.nId) + " at " + Hex(breakpoint.wAddress);
        if (breakpoint.where.nLine) {
            szText += ": file " + breakpoint.where.szFile + ", line " +
                      std::to_string(breakpoint.where.nLine) + ".";
        }
        if (!breakpoint.bVerified) {
            szText += " (not set: " + breakpoint.szMessage + ")";
        }
        Say(szText);
    }

    static Json BreakpointJson(const BreakpointInfo& breakpoint) {
        return {{"id", breakpoint.nId},
                {"location", breakpoint.szLocation},
                {"verified", breakpoint.bVerified},
                {"address", breakpoint.wAddress},
                {"file", breakpoint.where.szFile},
                {"line", breakpoint.where.nLine},
                {"function", breakpoint.where.szFunction},
                {"hits", breakpoint.nHits},
                {"message", breakpoint.szMessage}};
    }

    void Delete(const std::string& szArgs, bool& bFailed) {
        if (szArgs.empty()) {
            m_engine.DeleteAllBreakpoints();
            return;
        }
        // Each id is tried separately, so one bad id does not stop the deletion of the rest.
        for (const std::string& szId : Words(szArgs)) {
            if (!m_engine.DeleteBreakpoint(std::atoi(szId.c_str()))) {
                Error("No breakpoint number " + szId + ".");
                bFailed = true;
            }
        }
    }

    template <typename Action> void Repeat(const std::string& szCount, Action action) {
        // An empty, zero, negative or non-numeric count runs once. For example, "next 3" runs up
        // to three times and stops early when a run ends for anything but a step.
        const int nCount = szCount.empty() ? 1 : std::max(1, std::atoi(szCount.c_str()));
        for (int n = 0; n < nCount; ++n) {
            if (!Run(action)) {
                return;
            }
        }
    }

    // Runs one motion command and reports the stop; false when it stopped for anything but
    // the end of a step.
    template <typename Action> bool Run(Action action) {
        StopInfo stop;
        // The watcher lives only for the action, so Ctrl-C is turned into a pause only while the
        // target runs. Displays are shown after every motion, and only a Step stop lets Repeat go
        // on.
        m_engine.ClearPause(); // a pause of the last run is not one of this
        {
            InterruptWatcher watcher(m_engine);
            stop = action();
        }
        ReportStop(stop);
        ShowDisplays();
        return stop.reason == StopReason::Step;
    }

    void ReportStop(const StopInfo& stop) {
        // This is compared before m_szLastFunction is updated, so it tells whether this stop left
        // the previous stop's function.
        const bool bNewFunction = stop.where.szFunction != m_szLastFunction;
        m_szLastFunction = stop.where.szFunction;
        if (m_bJson) {
            Emit({{"stop",
                   {{"reason", ReasonName(stop.reason)},
                    {"pc", stop.wPc},
                    {"file", stop.where.szFile},
                    {"line", stop.where.nLine},
                    {"function", stop.where.szFunction},
                    {"breakpoint", stop.nBreakpointId},
                    {"message", stop.szMessage}}}});
            // JSON mode marks the end of the session too, though it prints no text.
            if (stop.reason == StopReason::Exit) {
                m_bEnded = true;
            }
            return;
        }
        switch (stop.reason) {
        case StopReason::Error:
            Error(stop.szMessage);
            return;
        case StopReason::Exit:
            m_bEnded = true;
            Say("[Inferior 1 (program) exited normally] (" + stop.szMessage + " at " +
                Hex(stop.wPc) + ")");
            return;
        case StopReason::Pause:
            Say("\nProgram received signal SIGINT, Interrupt.");
            break;
        case StopReason::Breakpoint:
            Say("\nBreakpoint " + std::to_string(stop.nBreakpointId) + ", " + Place(stop));
            break;
        case StopReason::Step:
            // A non-empty message on a step stop is taken as a returned value and numbered with
            // the same $N counter as print.
            if (!stop.szMessage.empty()) {
                Say("Value returned is $" + std::to_string(++m_nValue) + " = " + stop.szMessage);
            }
            // As in gdb, the location line appears only on entering another function or where
            // there is no line information; otherwise only the source line is shown.
            if (bNewFunction || stop.where.nLine == 0) {
                Say(Place(stop));
            }
            break;
        }
        if (stop.where.nLine) {
            Say(SourceLine(stop.where));
        }
    }

    // For example, "0x0123 in main ()" without line information, or "main () at a.c:12" with it.
    std::string Place(const StopInfo& stop) {
        if (stop.where.nLine == 0) {
            return Hex(stop.wPc) + " in " +
                   (stop.where.szFunction.empty() ? std::string("??") : stop.where.szFunction) +
                   " ()";
        }
        return stop.where.szFunction + " () at " + stop.where.szFile + ":" +
               std::to_string(stop.where.nLine);
    }

    void Backtrace() {
        const std::vector<Frame> frames = m_engine.Backtrace();
        Json list = Json::array();
        for (const Frame& frame : frames) {
            if (m_bJson) {
                list.push_back({{"level", frame.nLevel},
                                {"pc", frame.wPc},
                                {"function", frame.where.szFunction},
                                {"file", frame.where.szFile},
                                {"line", frame.where.nLine},
                                {"interrupt", frame.bInterrupt},
                                {"exact", frame.bExact}});
                continue;
            }
            std::string szText = "#" + std::to_string(frame.nLevel) + "  ";
            // Frame 0 is shown without its pc, and outer frames with it.
            if (frame.nLevel > 0) {
                szText += Hex(frame.wPc) + " in ";
            }
            szText += (frame.where.szFunction.empty() ? "??" : frame.where.szFunction) + " ()";
            if (frame.where.nLine) {
                szText += " at " + frame.where.szFile + ":" + std::to_string(frame.where.nLine);
            }
            if (frame.bInterrupt) {
                szText += " <interrupt>";
            }
            if (!frame.bExact) {
                szText += " (frames beyond this one are unknown)";
            }
            Say(szText);
        }
        if (m_bJson) {
            Emit({{"frames", list}});
        }
    }

    void SelectFrame(const std::string& szCommand, const std::string& szArgs, bool& bFailed) {
        uint32_t nLevel = m_engine.SelectedFrame();
        // Without an argument, frame re-selects the current level, while up and down move by one.
        // down is clamped at 0 (level 2 with "down 5" gives 0); up is not clamped here, and a
        // level that is too high is left to SelectFrame to refuse.
        const int nArg =
            szArgs.empty() ? (szCommand[0] == 'f' ? int(nLevel) : 1) : std::atoi(szArgs.c_str());
        if (szCommand == "up") {
            nLevel += uint32_t(nArg);
        } else if (szCommand == "down") {
            nLevel = nLevel >= uint32_t(nArg) ? nLevel - uint32_t(nArg) : 0;
        } else {
            nLevel = uint32_t(nArg);
        }
        if (!m_engine.SelectFrame(nLevel)) {
            Error("No frame at level " + std::to_string(nLevel) + ".");
            bFailed = true;
            return;
        }
        // Asking for nLevel + 1 frames is what makes frames[nLevel] the selected frame.
        const std::vector<Frame> frames = m_engine.Backtrace(nLevel + 1);
        const Frame& frame = frames[nLevel];
        m_engine.SelectFrame(nLevel);
        if (m_bJson) {
            Emit({{"frame",
                   {{"level", nLevel},
                    {"function", frame.where.szFunction},
                    {"file", frame.where.szFile},
                    {"line", frame.where.nLine}}}});
            return;
        }
        Say("#" + std::to_string(nLevel) + "  " + frame.where.szFunction + " () at " +
            frame.where.szFile + ":" + std::to_string(frame.where.nLine));
        if (frame.where.nLine) {
            Say(SourceLine(frame.where));
        }
    }

    void Print(const std::string& szExpression, const std::string& szFormat, bool& bFailed) {
        const EvalResult result = m_engine.Evaluate(szExpression);
        if (!result.bOk) {
            Error(result.szError);
            bFailed = true;
            return;
        }
        std::string szValue = result.value.szValue;
        // Only a value that starts with a decimal number is converted; it is cut to 32 bits and
        // written with the fewest digits, so "200" gives "0xc8" and "-1" gives "0xffffffff". Any
        // other value stays as the engine wrote it.
        if (szFormat.find('x') != std::string::npos) {
            char* pEnd = nullptr;
            const long long nValue = std::strtoll(szValue.c_str(), &pEnd, 10);
            if (pEnd != szValue.c_str()) {
                szValue = Hex(unsigned(nValue & 0xFFFFFFFF), 1);
            }
        }
        if (m_bJson) {
            Emit({{"print",
                   {{"expression", szExpression},
                    {"type", result.value.szType},
                    {"value", szValue}}}});
            return;
        }
        Say("$" + std::to_string(++m_nValue) + " = " + szValue);
    }

    void ShowDisplays() {
        // Displays are numbered from 1, and an expression that fails shows its error in place of a
        // value.
        for (size_t n = 0; n < m_displays.size(); ++n) {
            const EvalResult result = m_engine.Evaluate(m_displays[n]);
            if (m_bJson) {
                Emit({{"display",
                       {{"number", n + 1},
                        {"expression", m_displays[n]},
                        {"value", result.bOk ? result.value.szValue : result.szError}}}});
            } else {
                Say(std::to_string(n + 1) + ": " + m_displays[n] + " = " +
                    (result.bOk ? result.value.szValue : result.szError));
            }
        }
    }

    void Set(const std::string& szArgs, bool& bFailed) {
        std::string szAssignment = szArgs;
        // "set var x = 5" and "set variable x = 5" both lose the keyword. The split is at the
        // first "=", and both halves go to Assign untrimmed ("x " and " 5"). In text mode success
        // prints nothing.
        for (const char* szPrefix : {"variable ", "var "}) {
            if (szAssignment.rfind(szPrefix, 0) == 0) {
                szAssignment = Rest(szAssignment, 1);
            }
        }
        const size_t nEqual = szAssignment.find('=');
        if (nEqual == std::string::npos) {
            Error("A syntax error in expression: set var NAME = VALUE");
            bFailed = true;
            return;
        }
        const EvalResult result =
            m_engine.Assign(szAssignment.substr(0, nEqual), szAssignment.substr(nEqual + 1));
        if (!result.bOk) {
            Error(result.szError);
            bFailed = true;
        } else if (m_bJson) {
            Emit({{"set",
                   {{"expression", szAssignment.substr(0, nEqual)},
                    {"value", result.value.szValue}}}});
        }
    }

    // x/NFU ADDRESS: N units of size U (b, h, w) in format F (x, d, u, c).
    void Examine(const std::string& szSuffix, const std::string& szArgs, bool& bFailed) {
        uint32_t nCount = 1;
        char cFormat = 'x';
        uint32_t nUnit = 1;
        size_t nAt = 0;
        // Leading digits give the count, at least 1. Then each letter b, h or w sets the unit and
        // any other letter sets the format, the last one winning: "4dh" means four 2-byte units in
        // signed decimal.
        while (nAt < szSuffix.size() && std::isdigit(uint8_t(szSuffix[nAt]))) {
            ++nAt;
        }
        if (nAt) {
            nCount = uint32_t(std::max(1, std::atoi(szSuffix.substr(0, nAt).c_str())));
        }
        for (; nAt < szSuffix.size(); ++nAt) {
            const char c = szSuffix[nAt];
            if (c == 'b' || c == 'h' || c == 'w') {
                nUnit = c == 'b' ? 1 : c == 'h' ? 2 : 4;
            } else {
                cFormat = c;
            }
        }
        MemorySpace space = MemorySpace::Data;
        uint32_t dwAddress = 0;
        if (!ParseAddress(szArgs, space, dwAddress)) {
            Error("Cannot find the address of \"" + szArgs +
                  "\" (use SPACE:NUMBER or an expression with an address)");
            bFailed = true;
            return;
        }
        std::vector<uint8_t> bytes;
        // The read is clipped at the end of the 64 KiB space: x/4xw at 0xFFFC reads 4 bytes, not
        // 16, and so shows one value.
        const uint32_t nBytes = std::min<uint32_t>(nCount * nUnit, 0x10000 - dwAddress);
        if (!m_engine.ReadMemory(space, uint16_t(dwAddress), nBytes, bytes)) {
            Error("Cannot access memory at address " + Hex(dwAddress));
            bFailed = true;
            return;
        }
        std::string szText;
        Json values = Json::array();
        // Units are put together little-endian, so the bytes 0x34 0x12 give 0x1234. Because n
        // counts bytes, a new address label starts every 8 bytes, and a partial unit at the end is
        // dropped.
        for (uint32_t n = 0; n + nUnit <= bytes.size(); n += nUnit) {
            uint32_t dwValue = 0;
            for (uint32_t k = nUnit; k-- > 0;) {
                dwValue = dwValue << 8 | bytes[n + k];
            }
            if (n % 8 == 0) {
                szText += (n ? "\n" : "") + Hex(dwAddress + n) + ":";
            }
            char szValue[24];
            // Signed decimal is sign-extended from the unit size, so byte 0xFF prints as -1.
            if (cFormat == 'd') {
                std::snprintf(szValue, sizeof szValue, "\t%d",
                              nUnit == 1   ? int(int8_t(dwValue))
                              : nUnit == 2 ? int(int16_t(dwValue))
                                           : int(dwValue));
            } else if (cFormat == 'u') {
                std::snprintf(szValue, sizeof szValue, "\t%u", dwValue);
            } else if (cFormat == 'c') {
                // Only printable ASCII is shown as a character; anything else becomes '.'.
                std::snprintf(szValue, sizeof szValue, "\t%u '%c'", dwValue & 0xFF,
                              (dwValue & 0xFF) >= 0x20 && (dwValue & 0xFF) < 0x7F ? char(dwValue)
                                                                                  : '.');
            } else {
                std::snprintf(szValue, sizeof szValue, "\t0x%0*x", int(nUnit * 2), dwValue);
            }
            szText += szValue;
            values.push_back(dwValue);
        }
        if (m_bJson) {
            Emit({{"memory", {{"address", dwAddress}, {"values", values}}}});
        } else {
            Say(szText);
        }
    }

    bool ParseAddress(const std::string& szText, MemorySpace& space, uint32_t& dwAddress) {
        constexpr std::pair<const char*, MemorySpace> kSpaces[] = {
            {"code:", MemorySpace::Code},   {"xdata:", MemorySpace::Xdata},
            {"idata:", MemorySpace::Idata}, {"data:", MemorySpace::Data},
            {"sfr:", MemorySpace::Sfr},     {"pdata:", MemorySpace::Pdata}};
        for (const auto& [szPrefix, named] : kSpaces) {
            if (szText.rfind(szPrefix, 0) == 0) {
                space = named;
                const std::string szNumber = szText.substr(std::strlen(szPrefix));
                char* pEnd = nullptr;
                // Base 0 accepts 0x hex, a leading 0 for octal, or decimal. Trailing text, an
                // empty number or a value above 0xFFFF is rejected, although space is already set.
                const unsigned long nValue = std::strtoul(szNumber.c_str(), &pEnd, 0);
                dwAddress = uint32_t(nValue);
                return !szNumber.empty() && *pEnd == 0 && nValue <= 0xFFFF;
            }
        }
        // An expression: its address (an array or a pointer's target).
        const std::string szExpression = szText.rfind('&', 0) == 0 ? szText : "&(" + szText + ")";
        EvalResult result = m_engine.Evaluate(szExpression);
        if (!result.bOk) {
            result = m_engine.Evaluate(szText);
            if (!result.bOk) {
                return false;
            }
        }
        // "(char *) 0x40003c": the generic pointer's tag tells the space.
        const size_t nHex = result.value.szValue.find("0x");
        if (nHex == std::string::npos) {
            return false;
        }
        const unsigned long nValue = std::strtoul(result.value.szValue.c_str() + nHex, nullptr, 16);
        const unsigned nTag = unsigned(nValue >> 16);
        space = nTag >= 0x80   ? MemorySpace::Code
                : nTag >= 0x60 ? MemorySpace::Pdata
                : nTag >= 0x40 ? MemorySpace::Idata
                               : MemorySpace::Xdata;
        dwAddress = uint32_t(nValue & 0xFFFF);
        return true;
    }

    void Info(const std::string& szWhat, bool& bFailed) {
        // Subcommands are picked by prefix: "b" for breakpoints, "lo" or "ar" for locals or args,
        // "r" or all-registers, "f" for frame and "d" for display. An empty word matches none of
        // them and is reported as undefined.
        if (szWhat.rfind("b", 0) == 0) {
            Json list = Json::array();
            if (!m_bJson) {
                Say("Num     Type           Disp Enb Address What");
            }
            for (const BreakpointInfo& breakpoint : m_engine.Breakpoints()) {
                if (m_bJson) {
                    list.push_back(BreakpointJson(breakpoint));
                    continue;
                }
                char szText[256];
                std::snprintf(szText, sizeof szText,
                              "%-7d breakpoint     keep %c   %s in %s at %s:%u%s", breakpoint.nId,
                              breakpoint.bVerified ? 'y' : 'n', Hex(breakpoint.wAddress).c_str(),
                              breakpoint.where.szFunction.c_str(), breakpoint.where.szFile.c_str(),
                              breakpoint.where.nLine,
                              breakpoint.bVerified ? "" : " (no hardware slot)");
                Say(szText);
                if (breakpoint.nHits) {
                    Say("\tbreakpoint already hit " + std::to_string(breakpoint.nHits) + " time" +
                        (breakpoint.nHits == 1 ? "" : "s"));
                }
            }
            if (m_bJson) {
                Emit({{"breakpoints", list}});
            }
        } else if (szWhat.rfind("lo", 0) == 0 || szWhat.rfind("ar", 0) == 0) {
            // Once "lo" or "ar" has matched, the first letter alone tells args from locals.
            const bool bArgs = szWhat[0] == 'a';
            const std::vector<Variable> variables =
                bArgs ? m_engine.Arguments() : m_engine.Locals();
            Json list = Json::array();
            for (const Variable& variable : variables) {
                if (m_bJson) {
                    list.push_back({{"name", variable.szName},
                                    {"type", variable.szType},
                                    {"value", variable.szValue}});
                } else {
                    Say(variable.szName + " = " + variable.szValue);
                }
            }
            if (m_bJson) {
                Emit({{bArgs ? "args" : "locals", list}});
            } else if (variables.empty()) {
                Say(bArgs ? "No arguments." : "No locals.");
            }
        } else if (szWhat.rfind("r", 0) == 0 || szWhat == "all-registers") {
            const CoreRegisters regs = m_engine.Registers();
            if (m_bJson) {
                Emit({{"registers",
                       {{"pc", regs.wPc},
                        {"sp", regs.nSp},
                        {"a", regs.nA},
                        {"b", regs.nB},
                        {"psw", regs.nPsw},
                        {"dptr", regs.wDptr},
                        {"r", std::vector<int>(regs.r, regs.r + 8)}}}});
                return;
            }
            // Each row has the name padded to 8, the hex value padded to 18, then the decimal
            // value.
            const auto line = [&](const char* szName, unsigned nValue, int nDigits) {
                char szText[64];
                std::snprintf(szText, sizeof szText, "%-8s%-18s%u", szName,
                              Hex(nValue, nDigits).c_str(), nValue);
                Say(szText);
            };
            for (int n = 0; n < 8; ++n) {
                line(("r" + std::to_string(n)).c_str(), regs.r[n], 2);
            }
            line("a", regs.nA, 2);
            line("b", regs.nB, 2);
            line("dptr", regs.wDptr, 4);
            line("psw", regs.nPsw, 2);
            line("sp", regs.nSp, 2);
            line("pc", regs.wPc, 4);
        } else if (szWhat.rfind("f", 0) == 0) {
            SelectFrame("frame", "", bFailed);
        } else if (szWhat.rfind("d", 0) == 0) {
            for (size_t n = 0; n < m_displays.size(); ++n) {
                Say(std::to_string(n + 1) + ":   y  " + m_displays[n]);
            }
        } else {
            Error("Undefined info command: \"" + szWhat + "\".");
            bFailed = true;
        }
    }

    void List(const std::string& szLocation, bool& bFailed) {
        SourcePosition where;
        if (szLocation.empty() && m_listFile.empty()) {
            where = m_engine.Where().where;
            m_nListLine = where.nLine > 5 ? where.nLine - 5 : 1;
            m_listFile = where.szFile;
        } else if (!szLocation.empty()) {
            uint16_t wAddress = 0;
            std::string szError;
            if (!m_engine.Resolve(szLocation, wAddress, where, szError)) {
                Error(szError);
                bFailed = true;
                return;
            }
            m_nListLine = where.nLine > 5 ? where.nLine - 5 : 1;
            m_listFile = where.szFile;
        }
        const std::vector<std::string> lines = m_engine.SourceLines(m_listFile);
        if (lines.empty()) {
            Error("No source file for \"" + m_listFile + "\".");
            bFailed = true;
            return;
        }
        // The listing stops at the end of the file, but m_nListLine still moves on by 10, so a
        // list past the end prints nothing.
        for (uint32_t n = m_nListLine; n < m_nListLine + 10 && n <= lines.size(); ++n) {
            Say(std::to_string(n) + "\t" + lines[n - 1]);
        }
        m_nListLine += 10;
    }

    SourceEngine& m_engine;
    bool m_bJson;
    bool m_bEnded = false;
    int m_nValue = 0;
    std::string m_szLastFunction;
    std::vector<std::string> m_displays;
    std::string m_listFile;
    uint32_t m_nListLine = 1;
};

bool ReadCommand(bool bInteractive, std::istream& in, std::string& szLine) {
#if ZORN_HAVE_LIBEDIT
    // With libedit, an interactive read uses readline's prompt and ignores in. Non-empty lines are
    // added to the history, and the buffer readline returns is freed here.
    if (bInteractive) {
        char* szRead = readline("(zorn) ");
        if (!szRead) {
            return false;
        }
        szLine = szRead;
        std::free(szRead);
        if (!szLine.empty()) {
            add_history(szLine.c_str());
        }
        return true;
    }
#else
    if (bInteractive) {
        std::printf("(zorn) ");
        std::fflush(stdout);
    }
#endif
    return bool(std::getline(in, szLine));
}

int run(const Options& options) {
    using namespace zorn::cli;
    // The program's files first: a debug file that cannot be used leaves the chip untouched.
    zorn::sourcedebug::LoadOptions load;
    load.szHexPath = options.load.szHex;
    load.szCdbPath = options.szCdb;
    load.sourceDirs = options.sourceDirs;
    zorn::sourcedebug::ProgramFiles files;
    std::string szError;
    std::vector<std::string> warnings;
    if (!zorn::sourcedebug::ReadProgramFiles(load, files, szError, warnings)) {
        return fail(szError);
    }
    SourceTarget target;
    // A non-zero result from Open becomes the command's exit code unchanged.
    if (const int nExit = target.Open(options.load)) {
        return nExit;
    }
    SourceEngine engine(target.Port());
    engine.Load(std::move(files));
    for (const std::string& szWarning : warnings) {
        std::fprintf(stderr, "zorn: warning: %s\n", szWarning.c_str());
    }
    Debugger debugger(engine, options.load.bJson);
    // The banner appears only in plain, non-batch mode.
    if (!options.load.bJson && !options.bBatch) {
        std::printf("Reading symbols from %s...%s\n", options.load.szHex.c_str(),
                    target.Flashed() ? " (flashed)" : "");
    }
    bool bAnyFailed = false;
    for (const std::string& szScript : options.scripts) {
        std::ifstream in(szScript);
        if (!in) {
            return fail("cannot read " + szScript);
        }
        for (std::string szLine; std::getline(in, szLine);) {
            bool bFailed = false;
            // quit inside a script ends the session with exit code 0 at once, skipping any later
            // scripts and standard input.
            if (!debugger.Execute(szLine, bFailed)) {
                return 0;
            }
            bAnyFailed = bAnyFailed || bFailed;
        }
    }
    // Batch mode with scripts stops after them. Batch mode without scripts reads standard input
    // with no prompt.
    if (options.bBatch && !options.scripts.empty()) {
        return bAnyFailed ? kExitFailure : 0;
    }
#ifdef _WIN32
    const bool bTerminal = !options.bBatch;
#else
    // The prompt appears only when standard input is a terminal; on Windows it appears whenever
    // the mode is not batch.
    const bool bTerminal = !options.bBatch && isatty(0);
#endif
    for (std::string szLine; ReadCommand(bTerminal, std::cin, szLine);) {
        bool bFailed = false;
        const bool bGoOn = debugger.Execute(szLine, bFailed);
        // A tool on the other end of a pipe waits for each answer before its next command.
        std::fflush(stdout);
        if (!bGoOn) {
            break;
        }
        bAnyFailed = bAnyFailed || bFailed;
    }
    // Failed commands change the exit code only in batch mode; an interactive session always
    // returns 0.
    return options.bBatch && bAnyFailed ? kExitFailure : 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    // The options live in a shared_ptr because the callback and the action it sets run after setup
    // has returned, and both hold a copy of the pointer.
    auto pOptions = std::make_shared<Options>();
    CLI::App* pCommand = app.add_subcommand(
        "debug", "Debug an sdcc program by C file, line and variable (gdb's commands); flashes "
                 "it first unless the chip holds it");
    pCommand
        ->add_option("program", pOptions->load.szHex,
                     "The program's Intel HEX file (sdcc --debug, with NAME.cdb beside it)")
        ->required();
    zorn::cli::AddLoadOptions(*pCommand, pOptions->load, true);
    pCommand->add_option("--cdb", pOptions->szCdb, "The debug file (default: PROGRAM.cdb)");
    // One value each, as gdb's: "-x cmds PROGRAM" leaves the program to the positional.
    pCommand
        ->add_option("--source-dir,-d", pOptions->sourceDirs,
                     "Folder to search for the C sources (after the debug file's); may be repeated")
        ->allow_extra_args(false);
    pCommand
        ->add_option("-x", pOptions->scripts,
                     "Execute the commands of this file first; may be repeated")
        ->allow_extra_args(false);
    pCommand->add_flag("--batch", pOptions->bBatch,
                       "Exit after the -x files (or standard input); exit 1 when a command failed");
    pCommand->add_flag("--json", pOptions->load.bJson, "One JSON object per result or stop");
    // Parsing only records the action; run executes later with the parsed options.
    pCommand->callback([pOptions, &action] { action = [pOptions] { return run(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"debug", setup};

} // namespace
