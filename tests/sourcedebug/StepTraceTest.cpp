// The lines that `step` and `next` visit, against an instruction trace of the same program from
// s51 (ucsim) mapped through the debug file's C line records. Neither the expectation nor the
// mapping uses the engine or its instruction decoder: the trace's PCs, SPs and instruction
// names are s51's, and the line records are read here from the file's text.
//
// From the trace, `step` visits each line start whose line differs from the line before
// (addresses without a line record are passed over), except a function's opening line, which a
// step into the function goes past along with the prologue. `next` is the same with the time
// spent in deeper calls left out (s51's own LCALL/ACALL and RET/RETI nest them).

#include "CorePort.hpp"
#include "SourceEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZORN_S51
#define ZORN_S51 "" // not installed: the test is skipped
#endif

namespace {

using namespace zorn::sourcedebug;

struct TraceStep {
    uint16_t wPc = 0;
    uint8_t nSp = 0;
    std::string szInstruction; // s51's disassembly of the instruction at wPc
};

// The C line records ("L:C$file$line$level$block:ADDR"), the last one at each address, and
// the functions' entry and exit ("L:G$name$0$0:ADDR", "L:XG$name$0$0:ADDR").
struct LineRecords {
    std::vector<std::pair<uint16_t, uint32_t>> all; // address and line, in the file's order
    std::map<uint16_t, uint32_t> lineAt;
    std::map<std::string, uint16_t> entries, exits;
    std::map<uint32_t, uint16_t> firstAddress; // of each line
};

// A record's fields between its '$' signs, and the hexadecimal address after its last ':'.
bool SplitRecord(const std::string& szLine, std::vector<std::string>& fields, uint16_t& wAddress) {
    const size_t nColon = szLine.rfind(':');
    if (nColon == std::string::npos || nColon < 2) {
        return false;
    }
    fields.clear();
    std::istringstream in(szLine.substr(0, nColon));
    for (std::string szField; std::getline(in, szField, '$');) {
        fields.push_back(szField);
    }
    wAddress = uint16_t(std::stoul(szLine.substr(nColon + 1), nullptr, 16));
    return true;
}

LineRecords ReadLineRecords(const std::string& szCdb) {
    LineRecords records;
    std::ifstream in(szCdb);
    std::vector<std::string> fields;
    uint16_t wAddress = 0;
    for (std::string szLine; std::getline(in, szLine);) {
        if (szLine.rfind("L:", 0) != 0 || !SplitRecord(szLine, fields, wAddress) ||
            fields.size() < 4) {
            continue;
        }
        if (fields[0] == "L:C") { // L:C$file$line$level$block:ADDR
            const auto nLine = uint32_t(std::stoul(fields[2]));
            records.all.emplace_back(wAddress, nLine);
            records.lineAt[wAddress] = nLine;
            if (!records.firstAddress.count(nLine) || wAddress < records.firstAddress[nLine]) {
                records.firstAddress[nLine] = wAddress;
            }
        } else if ((fields[0] == "L:G" || fields[0] == "L:XG") && fields[2] == "0" &&
                   fields[3] == "0") { // L:G$name$0$0:ADDR, a function (variables: $0_0$0)
            (fields[0] == "L:XG" ? records.exits : records.entries)[fields[1]] = wAddress;
        }
    }
    return records;
}

// The entries of functions whose first statement is their opening line (a prologue runs there).
std::vector<uint16_t> OpeningLineStarts(const LineRecords& records) {
    std::vector<uint16_t> starts;
    for (const auto& [szName, wEntry] : records.entries) {
        const auto exit = records.exits.find(szName);
        const auto entryLine = records.lineAt.find(wEntry);
        if (exit == records.exits.end() || entryLine == records.lineAt.end()) {
            continue;
        }
        bool bLowest = true;
        for (const auto& [wAddress, nLine] : records.all) {
            if (wAddress >= wEntry && wAddress <= exit->second) {
                bLowest = bLowest && nLine >= entryLine->second;
            }
        }
        if (bLowest) {
            starts.push_back(wEntry);
        }
    }
    return starts;
}

// s51 stopped at `wStart`, then single-stepped `nSteps` times.
std::vector<TraceStep> RunS51(const std::string& szHex, uint16_t wStart, uint32_t nSteps) {
    const std::string szCommands = testing::TempDir() + "/steptrace.cmd";
    {
        std::ofstream commands(szCommands);
        commands << "fill iram 0 0xff 0\nfill xram 0 0xffff 0\nfile \"" << szHex << "\"\nbreak 0x"
                 << std::hex << wStart << "\nrun\n";
        for (uint32_t n = 0; n < nSteps; ++n) {
            commands << "step\n";
        }
        commands << "quit\n";
    }
    const std::string szCommand =
        "timeout 120 '" ZORN_S51 "' -t 8052 -b -C '" + szCommands + "' </dev/null 2>&1";
    FILE* pPipe = popen(szCommand.c_str(), "r");
    std::string szOutput;
    char buffer[4096];
    for (size_t nGot; pPipe && (nGot = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0;) {
        szOutput.append(buffer, nGot);
    }
    if (pPipe) {
        pclose(pPipe);
    }
    // Each stop: "Stop at 0x00016f: ...", then "SP 0x46 -> ...", then the next instruction as
    // "0x0172  ? 74 0a    MOV    A,#0x0a" (after a label's own line, "0x016f    <.label$4>:").
    std::vector<TraceStep> trace;
    std::istringstream lines(szOutput);
    for (std::string szLine; std::getline(lines, szLine);) {
        unsigned nValue = 0;
        if (std::sscanf(szLine.c_str(), "Stop at 0x%x", &nValue) == 1) {
            trace.push_back({uint16_t(nValue), 0, {}});
        } else if (!trace.empty() && std::sscanf(szLine.c_str(), "SP 0x%x", &nValue) == 1) {
            trace.back().nSp = uint8_t(nValue);
        } else if (!trace.empty() && std::sscanf(szLine.c_str(), "0x%x", &nValue) == 1 &&
                   nValue == trace.back().wPc && szLine.back() != ':') {
            trace.back().szInstruction = szLine;
        }
    }
    return trace;
}

bool Names(const std::string& szInstruction, std::initializer_list<const char*> names) {
    std::istringstream words(szInstruction);
    for (std::string szWord; words >> szWord;) {
        for (const char* szName : names) {
            if (szWord == szName) {
                return true;
            }
        }
    }
    return false;
}

// The lines visited after the first stop, until the program's end (a jump to itself).
std::vector<uint32_t> LinesFromTrace(const std::vector<TraceStep>& trace,
                                     const LineRecords& records, bool bOverCalls) {
    const std::vector<uint16_t> openings = OpeningLineStarts(records);
    std::vector<uint32_t> lines;
    uint32_t nCurrent = records.lineAt.at(trace.front().wPc);
    int nDepth = 0;
    for (size_t n = 1; n < trace.size() && trace[n].wPc != trace[n - 1].wPc; ++n) {
        const std::string& szBefore = trace[n - 1].szInstruction;
        nDepth += Names(szBefore, {"LCALL", "ACALL"}) ? 1
                  : Names(szBefore, {"RET", "RETI"})  ? -1
                                                      : 0;
        const auto line = records.lineAt.find(trace[n].wPc);
        if ((bOverCalls && nDepth > 0) || line == records.lineAt.end() ||
            std::count(openings.begin(), openings.end(), trace[n].wPc)) {
            continue;
        }
        if (line->second != nCurrent) {
            lines.push_back(line->second);
            nCurrent = line->second;
        }
    }
    return lines;
}

std::vector<uint32_t> LinesFromEngine(const std::string& szProgram, uint32_t nStartLine,
                                      bool bOverCalls) {
    const std::string szHex = ZORN_DEBUG_PROGRAMS "/" + szProgram + ".ihx";
    std::vector<uint8_t> code(0x10000, 0xFF);
    zorn::sim::loadIntelHexFile(szHex, code);
    zorn::test::CorePort port(code);
    SourceEngine engine(port);
    LoadOptions options;
    options.szHexPath = szHex;
    std::string szError;
    std::vector<std::string> warnings;
    EXPECT_TRUE(engine.Load(options, szError, warnings)) << szError;
    const BreakpointInfo start =
        engine.AddBreakpoint(szProgram + ".c:" + std::to_string(nStartLine));
    StopInfo stop = engine.Restart(); // stops at main, where the start may be
    if (stop.nBreakpointId != start.nId) {
        stop = engine.Continue();
    }
    EXPECT_EQ(stop.nBreakpointId, start.nId);
    engine.DeleteAllBreakpoints();
    std::vector<uint32_t> lines;
    for (int n = 0; n < 1000; ++n) {
        stop = bOverCalls ? engine.Next() : engine.Step();
        if (stop.reason != StopReason::Step) {
            EXPECT_EQ(stop.reason, StopReason::Exit) << stop.szMessage;
            break;
        }
        lines.push_back(stop.where.nLine);
    }
    return lines;
}

TEST(StepTrace, StepAndNextVisitTheLinesOfAnS51Trace) {
    if (std::string(ZORN_S51).empty()) {
        GTEST_SKIP() << "s51 is not installed";
    }
    const struct {
        const char* szProgram;
        uint32_t nStartLine; // main's first statement
    } kPrograms[] = {{"shapes", 53}, {"recurse", 21}};
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.szProgram);
        const std::string szBase = std::string(ZORN_DEBUG_PROGRAMS "/") + program.szProgram;
        const LineRecords records = ReadLineRecords(szBase + ".cdb");
        const std::vector<TraceStep> trace =
            RunS51(szBase + ".ihx", records.firstAddress.at(program.nStartLine), 6000);
        ASSERT_GT(trace.size(), 100u) << "s51 gave no trace";
        ASSERT_EQ(trace.back().wPc, trace[trace.size() - 2].wPc) << "the trace ends before the "
                                                                    "program does";
        for (const bool bOverCalls : {false, true}) {
            SCOPED_TRACE(bOverCalls ? "next" : "step");
            const std::vector<uint32_t> expected = LinesFromTrace(trace, records, bOverCalls);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(LinesFromEngine(program.szProgram, program.nStartLine, bOverCalls), expected);
        }
    }
}

} // namespace
