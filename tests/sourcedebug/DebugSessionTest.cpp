// `zorn debug --batch` sessions on the virtual emulator: the program is flashed, and breakpoints,
// steps, the call stack and every kind of variable behave as the C source says.

#include "cli/ZornProcess.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using zorn::test::RunZorn;
using zorn::test::TempDir;
using zorn::test::ZornRun;

// Each test gets its own fixture instance, so the script, state file and FIFO live in a fresh
// temporary directory.
class DebugSession : public ::testing::Test {
protected:
    // szFlags goes before -d, so an option such as "--json" applies to the whole session;
    // szProgram names an .ihx file in ZORN_DEBUG_PROGRAMS, without its extension.
    ZornRun Debug(const std::string& szProgram, const std::vector<std::string>& commands,
                  const std::string& szFlags = "") {
        const std::string szScript = temp.file("script.gdb");
        std::ofstream script(szScript);
        for (const std::string& szCommand : commands) {
            script << szCommand << "\n";
        }
        // Closing flushes the script to disk before zorn opens it with -x.
        script.close();
        // env -u removes ZORN_EMULATOR and ZORN_SIM_CHIP from zorn's environment, so values set by
        // whoever runs the tests do not reach it; ZORN_SIM_STATE points at a file inside this
        // test's temporary directory.
        return RunZorn(
            temp, "env -u ZORN_EMULATOR -u ZORN_SIM_CHIP ZORN_SIM_STATE=" + temp.file("state.bin"),
            "debug --sim --chip KM4013 --batch " + szFlags + " -d " ZORN_DEBUG_SOURCES " -x " +
                szScript + " " ZORN_DEBUG_PROGRAMS "/" + szProgram + ".ihx");
    }
    // Each expected text appears in the output after the one before it.
    static void ExpectInOrder(const std::string& szOutput, const std::vector<std::string>& texts) {
        // nAt moves past each match, so a text listed twice needs two occurrences, and a text
        // found only before the previous match counts as missing.
        size_t nAt = 0;
        for (const std::string& szText : texts) {
            const size_t nFound = szOutput.find(szText, nAt);
            // A fatal assertion inside this helper returns only from the helper; the calling test
            // continues, and its failure is reported anyway.
            ASSERT_NE(nFound, std::string::npos) << "missing \"" << szText << "\" in:\n"
                                                 << szOutput.substr(nAt);
            nAt = nFound + szText.size();
        }
    }
    TempDir temp;
};

TEST_F(DebugSession, BreaksAtAFunctionShowsTheStackAndFinishesWithItsValue) {
    const ZornRun run =
        Debug("shapes", {"break scale", "run", "bt", "next", "print *p", "print p->x", "print k",
                         "info args", "finish", "next", "print origin", "continue"});
    // Exit code 0 means every batch command succeeded; on failure both streams are shown.
    ASSERT_EQ(run.nExit, 0) << run.out << run.err;
    ExpectInOrder(run.out,
                  {"Breakpoint 1 at 0x", "Breakpoint 1, scale () at shapes.c:44",
                   "#0  scale () at shapes.c:44", "#1  0x", " in main () at shapes.c:62",
                   "45\t    p->y = add(p->y, k);", "$1 = {x = 6, y = -4}", "$2 = 6", "$3 = 2",
                   "k = 2", "p = (struct point *) 0x40", "Value returned is $4 = 6",
                   "main () at shapes.c:62", "63\t    for (i = 0; i < 3; i++) {",
                   "$5 = {x = 6, y = -2}", "[Inferior 1 (program) exited normally]"});
}

TEST_F(DebugSession, PrintsEveryKindOfVariableAsTheSourceSetsIt) {
    const ZornRun run = Debug("shapes", {"break shapes.c:62", "run",
                                         "print origin",      "print table",
                                         "print grid",        "print grid[1][2]",
                                         "print big",         "print far_point",
                                         "print *xptr",       "print *gptr",
                                         "print ratio",       "print letter",
                                         "print counter",     "print ibuf",
                                         "print greeting",    "print word",
                                         "print word.b[1]",   "print bits",
                                         "print bits.high",   "print &far_point",
                                         "print nosuch",      "print origin.z"});
    ExpectInOrder(run.out, {"Breakpoint 1, main () at shapes.c:62",
                            "$1 = {x = 3, y = -4}",
                            "$2 = {1, 2, 3}",
                            "$3 = {{1, 2, 3}, {4, 5, 6}}",
                            "$4 = 6",
                            "$5 = 100000",
                            "$6 = {x = 10, y = 20}",
                            "$7 = 20",
                            "$8 = 65 'A'",
                            "$9 = 1.5",
                            "$10 = 65 'A'",
                            "$11 = 7 '\\a'",
                            "$12 = \"\\t\\b\\a\\006\"",
                            "$13 = \"Hi\"",
                            "$14 = {w = 4660, b = \"4\\022\"}",
                            "$15 = 18 '\\022'",
                            "$16 = {low = 5, high = 17}",
                            "$17 = 17",
                            "$18 = (struct point *) 0x1",
                            "No symbol \"nosuch\" in current context.",
                            "There is no member named z."});
    // The two failing prints at the end give exit code 1 even though all earlier commands succeed.
    EXPECT_EQ(run.nExit, 1) << "failed commands make a batch fail";
}

TEST_F(DebugSession, SetsVariablesOfEveryStorage) {
    // Each set var is followed by a print of the same variable, so a wrong write shows up as a
    // wrong printed value; counter is set only after a next.
    const ZornRun run =
        Debug("shapes", {"break shapes.c:62", "run", "set var big = -5", "print big",
                         "set var origin.y = 11", "print origin", "set var ratio = 2.25",
                         "print ratio", "set var bits.high = 3", "print bits",
                         "set var ibuf[2] = 'z'", "print ibuf[2]", "set var far_point.x = 0x7fff",
                         "print far_point", "next", "set var counter = 77", "print counter"});
    ASSERT_EQ(run.nExit, 0) << run.out << run.err;
    // counter prints as 77 'M', which is how a char variable is shown; 0x7fff comes back as 32767.
    ExpectInOrder(run.out,
                  {"$1 = -5", "$2 = {x = 3, y = 11}", "$3 = 2.25", "$4 = {low = 5, high = 3}",
                   "$5 = 122 'z'", "$6 = {x = 32767, y = 20}", "$7 = 77 'M'"});
}

TEST_F(DebugSession, StepsIntoCallsNextsOverThemAndStopsAtBlockLocals) {
    const ZornRun run = Debug("shapes", {"break shapes.c:61", "run", "step", "step", "step", "step",
                                         "bt", "finish", "finish", "break shapes.c:64", "continue",
                                         "next", "print doubled", "info locals", "delete",
                                         "until 67", "print table", "continue", "print counter"});
    ASSERT_EQ(run.nExit, 0) << run.out << run.err;
    ExpectInOrder(run.out, {"Breakpoint 1, main () at shapes.c:61",
                            "62\t    result = scale(&origin, 2);",
                            "scale () at shapes.c:44",
                            "45\t    p->y = add(p->y, k);",
                            "add () at shapes.c:38",
                            "#0  add () at shapes.c:38",
                            "#1  0x",
                            " in scale () at shapes.c:45",
                            "#2  0x",
                            " in main () at shapes.c:62",
                            "Value returned is $1 = -2",
                            "scale () at shapes.c:45",
                            "Value returned is $2 = 6",
                            "main () at shapes.c:62",
                            "Breakpoint 2, main () at shapes.c:64",
                            "65\t        table[i] = doubled;",
                            "$3 = 2",
                            "i = 0 '\\000'",
                            "doubled = 2",
                            "67\t    counter = result;",
                            "$4 = {2, 4, 6}",
                            "[Inferior 1 (program) exited normally]",
                            "$5 = 6 '\\006'"});
}

TEST_F(DebugSession, AFifthBreakpointIsRefusedAndTakesASlotWhenOneIsFreed) {
    // Five breakpoints are set while the emulator has four hardware slots, so the fifth, at main,
    // is listed but not enabled.
    const ZornRun run =
        Debug("shapes", {"break add", "break scale", "break shapes.c:64", "break shapes.c:67",
                         "break main", "info breakpoints", "delete 1", "info breakpoints"});
    // After delete 1, the list shows breakpoint 5 enabled ("keep y"), since it has taken the freed
    // slot.
    ExpectInOrder(run.out,
                  {"Breakpoint 4 at", "Breakpoint 5 at",
                   "(not set: the emulator has 4 hardware breakpoints",
                   "5       breakpoint     keep n", "in main at shapes.c:53 (no hardware slot)",
                   "5       breakpoint     keep y"});
    // The refused fifth breakpoint makes the batch exit with code 1.
    EXPECT_EQ(run.nExit, 1);
}

TEST_F(DebugSession, JsonLinesForTools) {
    // With --json each answer is a single JSON object on its own line, so the checks look for
    // object prefixes instead of gdb-style text.
    const ZornRun run = Debug("shapes", {"break scale", "run", "print origin", "bt"}, "--json");
    ASSERT_EQ(run.nExit, 0) << run.out << run.err;
    ExpectInOrder(run.out, {"{\"breakpoint\":{\"id\":1,\"location\":\"scale\",\"verified\":true",
                            "{\"stop\":{\"reason\":\"breakpoint\"", "\"function\":\"scale\"",
                            "{\"print\":{\"expression\":\"origin\",\"type\":\"struct point\","
                            "\"value\":\"{x = 3, y = -4}\"}}",
                            "{\"frames\":[{\"level\":0,", "\"function\":\"main\""});
}

// A tool drives the session through pipes and waits for each answer before it sends the next
// command: the answer must not sit in a buffer until the session ends.
TEST_F(DebugSession, AnswersACommandFromAPipeBeforeTheNextArrives) {
    // A FIFO keeps zorn's standard input open between commands, which a script file would not do.
    const std::string szCommands = temp.file("commands.fifo");
    ASSERT_EQ(mkfifo(szCommands.c_str(), 0600), 0);
    // zorn runs without --batch and reads its commands from the FIFO; the XDG variables point
    // configuration and state into the temporary directory, and stderr is discarded.
    const std::string szCommand =
        "env -u ZORN_EMULATOR XDG_CONFIG_HOME=" + temp.file("xdg") +
        " XDG_STATE_HOME=" + temp.file("xdg") + " ZORN_SIM_STATE=" + temp.file("state.bin") +
        " " ZORN_BIN " debug --sim --chip KM4013 --json " ZORN_DEBUG_PROGRAMS "/shapes.ihx <" +
        szCommands + " 2>/dev/null";
    FILE* pAnswers = popen(szCommand.c_str(), "r");
    ASSERT_NE(pAnswers, nullptr);
    // Opening a FIFO for writing blocks until a reader opens it, and the shell's redirect of
    // zorn's standard input is that reader.
    std::FILE* pCommands = std::fopen(szCommands.c_str(), "w");
    ASSERT_NE(pCommands, nullptr);
    std::fputs("break scale\n", pCommands);
    // Without the flush, the command would stay in this process's stdio buffer and zorn would
    // never see it.
    std::fflush(pCommands);
    pollfd answer{fileno(pAnswers), POLLIN, 0};
    // The answer has 30 seconds to become readable while the command pipe is still open; a result
    // other than 1 means a timeout or an error.
    const bool bAnswered = poll(&answer, 1, 30000) == 1;
    char szLine[512] = {};
    if (bAnswered) {
        std::fgets(szLine, sizeof szLine, pAnswers);
    }
    // quit and the close end the session, so pclose, which waits for the process, can return.
    std::fputs("quit\n", pCommands);
    std::fclose(pCommands);
    pclose(pAnswers);
    // The assertion comes after the cleanup, so a failure does not leave the process running or
    // the FIFO open.
    ASSERT_TRUE(bAnswered) << "no answer while the command pipe stays open";
    EXPECT_NE(std::string(szLine).find("{\"breakpoint\":{\"id\":1,\"location\":\"scale\""),
              std::string::npos)
        << szLine;
}

TEST_F(DebugSession, ErrorsForAMissingDebugFileOrBadLocations) {
    // The file holds only an Intel HEX end-of-file record, so it loads but has no debug
    // information beside it.
    std::ofstream(temp.file("nodebug.ihx")) << ":00000001FF\n";
    const ZornRun missing =
        RunZorn(temp, "env -u ZORN_EMULATOR ZORN_SIM_STATE=" + temp.file("s.bin"),
                "debug --sim --chip KM4013 --batch " + temp.file("nodebug.ihx"));
    EXPECT_NE(missing.nExit, 0);
    // The error has to come from zorn itself, with its own prefix, not just a nonzero exit code.
    EXPECT_NE(missing.err.find("zorn: error:"), std::string::npos) << missing.err;
    // An unknown function, a line past the end of shapes.c and an unknown source file each fail,
    // so the batch exits with 1.
    const ZornRun run = Debug("shapes", {"break nosuch", "break shapes.c:9999", "break other.c:3"});
    ExpectInOrder(run.out, {"Function \"nosuch\" not defined.", "is out of range",
                            "No source file named other.c."});
    EXPECT_EQ(run.nExit, 1);
}

// --stack-auto: each call of the recursive function has its own frame on the stack; the outer
// frames' parameters are read where each call saved them before the next.
TEST_F(DebugSession, WalksTheFramesOfAReentrantRecursion) {
    const ZornRun run = Debug("recurse", {"break factorial",
                                          "run",
                                          "print n",
                                          "print step",
                                          "delete",
                                          "next",
                                          "next",
                                          "step",
                                          "print n",
                                          "bt",
                                          "break recurse.c:12",
                                          "continue",
                                          "bt",
                                          "print n",
                                          "print step",
                                          "up",
                                          "print n",
                                          "info locals",
                                          "up",
                                          "print n",
                                          "set var step = 7",
                                          "print step",
                                          "frame 0",
                                          "finish",
                                          "next",
                                          "print below",
                                          "finish",
                                          "delete",
                                          "continue",
                                          "print product",
                                          "print deepest"});
    ASSERT_EQ(run.nExit, 0) << run.out << run.err;
    // The outer frame reports scaled as <not saved> because it was not saved before the next call;
    // "set var step = 7" in frame 2 writes that frame's saved copy.
    ExpectInOrder(run.out, {"Breakpoint 1, factorial () at recurse.c:10",
                            "$1 = 4",
                            "$2 = 10",
                            "11\t    if (n <= 1) {",
                            "15\t    below = factorial(n - 1, step);",
                            "10\t    int scaled = n * step;",
                            "$3 = 3",
                            "#0  factorial () at recurse.c:10",
                            " in factorial () at recurse.c:15",
                            " in main () at recurse.c:21",
                            "Breakpoint 2, factorial () at recurse.c:12",
                            "#0  factorial () at recurse.c:12",
                            "#1  0x",
                            " in factorial () at recurse.c:15",
                            "#2  0x",
                            " in factorial () at recurse.c:15",
                            "#3  0x",
                            " in factorial () at recurse.c:15",
                            "#4  0x",
                            " in main () at recurse.c:21",
                            "$4 = 1",
                            "$5 = 10",
                            "#1  factorial () at recurse.c:15",
                            "$6 = 2",
                            "scaled = <not saved>",
                            "#2  factorial () at recurse.c:15",
                            "$7 = 3",
                            "$8 = 7",
                            "Value returned is $9 = 1",
                            "16\t    return below * n;",
                            "$10 = 1",
                            "Value returned is $11 = 2",
                            "[Inferior 1 (program) exited normally]",
                            "$12 = 24",
                            "$13 = 11"});
}

// --model-large: parameters, locals and globals in xdata.
TEST_F(DebugSession, ReadsAndSetsTheXdataVariablesOfTheLargeModel) {
    const ZornRun run = Debug("large", {"break sum_readings",
                                        "run",
                                        "bt",
                                        "print limit",
                                        "print readings",
                                        "print readings[2].total",
                                        "print label",
                                        "next",
                                        "next",
                                        "next",
                                        "next",
                                        "print total",
                                        "set var readings[1].total = 5000",
                                        "print readings[1]",
                                        "finish",
                                        "next",
                                        "next",
                                        "print label",
                                        "print &readings[1]",
                                        "continue",
                                        "print count"});
    ASSERT_EQ(run.nExit, 0) << run.out << run.err;
    ExpectInOrder(run.out,
                  {"Breakpoint 1, sum_readings () at large.c:15",
                   "#0  sum_readings () at large.c:15",
                   "#1  0x",
                   " in main () at large.c:31",
                   "$1 = 3",
                   "$2 = {{id = 1, total = 1000}, {id = 2, total = 2000}, {id = 3, total = 3000}}",
                   "$3 = 3000",
                   "$4 = \"large\"",
                   "17\t",
                   "18\t",
                   "17\t",
                   "18\t",
                   "$5 = 1000",
                   "$6 = {id = 2, total = 5000}",
                   "Value returned is $7 = 9000",
                   "main () at large.c:31",
                   "32\t    label[0] = 'L';",
                   "33\t",
                   "$8 = \"Large\"",
                   "$9 = (struct reading *) 0x7",
                   "[Inferior 1 (program) exited normally]",
                   "$10 = 9"});
}

// Timer 0's interrupt handler, and the function it calls, stop with main below them at the
// line it interrupted; stepping out of the handler returns to main's loop.
TEST_F(DebugSession, StopsInAnInterruptHandlerAndUnwindsToTheInterruptedLine) {
    const ZornRun run = Debug("ticks", {"break timer0_isr",
                                        "run",
                                        "bt",
                                        "print ticks",
                                        "next",
                                        "print ticks",
                                        "step",
                                        "bt",
                                        "finish",
                                        "next",
                                        "next",
                                        "continue",
                                        "print ticks",
                                        "delete",
                                        "finish",
                                        "until",
                                        "print ticks",
                                        "print last_tick",
                                        "set var done = 9",
                                        "print done",
                                        "print TR0",
                                        "next",
                                        "print TR0",
                                        "print done",
                                        "continue",
                                        "print done"});
    ASSERT_EQ(run.nExit, 0) << run.out << run.err;
    // The <interrupt> tag marks the handler's frame in both backtraces; ticks is 1 on the second
    // stop and 3 once main leaves its loop.
    ExpectInOrder(run.out, {"Breakpoint 1, timer0_isr () at ticks.c:17",
                            "#0  timer0_isr () at ticks.c:17 <interrupt>",
                            "#1  0x",
                            " in main () at ticks.c:28",
                            "$1 = 0 '\\000'",
                            "18\t    note_tick(ticks);",
                            "$2 = 1 '\\001'",
                            "note_tick () at ticks.c:",
                            "#0  note_tick () at ticks.c:",
                            "#1  0x",
                            " in timer0_isr () at ticks.c:18 <interrupt>",
                            "#2  0x",
                            " in main () at ticks.c:28",
                            "timer0_isr () at ticks.c:18",
                            "19\t}",
                            "main () at ticks.c:28",
                            "Breakpoint 1, timer0_isr () at ticks.c:17",
                            "$3 = 1 '\\001'",
                            "main () at ticks.c:28",
                            "29\t    TR0 = 0;",
                            "$4 = 3 '\\003'",
                            "$5 = 3 '\\003'",
                            "$6 = 9 '\\t'",
                            "$7 = 1",
                            "30\t    done = ticks;",
                            "$8 = 0",
                            "$9 = 9 '\\t'",
                            "[Inferior 1 (program) exited normally]",
                            "$10 = 3 '\\003'"});
}

} // namespace
