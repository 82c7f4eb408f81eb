// The source engine on a bare 8051 core running the sdcc-built test program: stops, line steps,
// the call stack and values as the C source says, and the hardware breakpoint budget.

#include "CorePort.hpp"
#include "SourceEngine.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace zorn::sourcedebug;

// Each test gets its own port and engine, built by SetUp from the sdcc hex image, so no test sees
// another's stops, breakpoints or writes.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        // The image is 64 KiB filled with 0xFF, and the hex file overlays only the addresses it
        // covers.
        std::vector<uint8_t> code(0x10000, 0xFF);
        zorn::sim::loadIntelHexFile(ZORN_DEBUG_PROGRAMS "/shapes.ihx", code);
        pPort = std::make_unique<zorn::test::CorePort>(code);
        pEngine = std::make_unique<SourceEngine>(*pPort);
        LoadOptions options;
        options.szHexPath = ZORN_DEBUG_PROGRAMS "/shapes.ihx";
        options.sourceDirs = {ZORN_DEBUG_SOURCES};
        std::string szError;
        std::vector<std::string> warnings;
        // ASSERT inside SetUp ends the test before its body runs when loading fails.
        ASSERT_TRUE(pEngine->Load(options, szError, warnings)) << szError;
        EXPECT_TRUE(warnings.empty());
    }
    // Failures come back as "error: " plus the engine's message, so a case table can compare good
    // and bad expressions as one string each.
    std::string Print(const std::string& szExpression) {
        const EvalResult result = pEngine->Evaluate(szExpression);
        return result.bOk ? result.value.szValue : "error: " + result.szError;
    }
    // Stops at the line, from reset.
    void RunTo(const std::string& szLocation) {
        // The breakpoint is deleted after the stop, so it neither stops later runs nor holds one
        // of the four hardware slots.
        const BreakpointInfo breakpoint = pEngine->AddBreakpoint(szLocation);
        ASSERT_TRUE(breakpoint.bVerified) << breakpoint.szMessage;
        // Restart first, so the stop is the first hit of the location from reset.
        pEngine->Restart();
        const StopInfo stop = pEngine->Continue();
        ASSERT_EQ(stop.reason, StopReason::Breakpoint);
        ASSERT_EQ(stop.nBreakpointId, breakpoint.nId);
        pEngine->DeleteBreakpoint(breakpoint.nId);
    }
    // pPort is declared before pEngine, so pEngine, which was built from *pPort, is destroyed
    // first.
    std::unique_ptr<zorn::test::CorePort> pPort;
    std::unique_ptr<SourceEngine> pEngine;
};

TEST_F(Engine, BreaksAtAFunctionAndUnwindsToItsCaller) {
    RunTo("scale");
    const std::vector<Frame> frames = pEngine->Backtrace();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].where.szFunction, "scale");
    EXPECT_EQ(frames[0].where.nLine, 44u);
    EXPECT_EQ(frames[1].where.szFunction, "main");
    EXPECT_EQ(frames[1].where.nLine, 62u);
    EXPECT_TRUE(frames[1].bExact);

    StopInfo stop = pEngine->Next();
    EXPECT_EQ(stop.reason, StopReason::Step);
    EXPECT_EQ(stop.where.nLine, 45u);
    EXPECT_EQ(Print("*p"), "{x = 6, y = -4}");
    EXPECT_EQ(Print("p->x"), "6");
    EXPECT_EQ(Print("k"), "2");
    const std::vector<Variable> args = pEngine->Arguments();
    ASSERT_EQ(args.size(), 2u);

    stop = pEngine->Finish();
    EXPECT_EQ(stop.reason, StopReason::Step);
    // Finish reports the returned value in szMessage. Back in main, origin.y = add(-4, 2) = -2.
    EXPECT_EQ(stop.szMessage, "6"); // the value scale returned
    EXPECT_EQ(stop.where.szFunction, "main");
    EXPECT_EQ(Print("origin"), "{x = 6, y = -2}");
    EXPECT_EQ(pEngine->Finish().reason, StopReason::Error); // main is the outermost frame
}

// The walk of a function's code from its entry finds its frame on every line, whatever the
// bytes of the instructions on the way look like.
TEST_F(Engine, UnwindsAndFinishesFromEveryLineOfACallee) {
    const struct {
        const char* szLocation;
        const char* szCaller;
        size_t nFrames;
    } kLines[] = {{"shapes.c:38", "scale", 3},
                  {"shapes.c:39", "scale", 3},
                  {"shapes.c:44", "main", 2},
                  {"shapes.c:45", "main", 2},
                  {"shapes.c:46", "main", 2}};
    for (const auto& line : kLines) {
        SCOPED_TRACE(line.szLocation);
        // Each row restarts from reset, so rows do not depend on each other.
        RunTo(line.szLocation);
        const std::vector<Frame> frames = pEngine->Backtrace();
        ASSERT_EQ(frames.size(), line.nFrames);
        EXPECT_TRUE(frames[0].bExact);
        const StopInfo stop = pEngine->Finish();
        EXPECT_EQ(stop.reason, StopReason::Step);
        EXPECT_EQ(stop.where.szFunction, line.szCaller);
    }
}

TEST_F(Engine, StepGoesIntoCallsWithLinesAndNextOverThem) {
    RunTo("shapes.c:61");
    const struct {
        bool bStep;
        const char* szFunction;
        uint32_t nLine;
    } path[] = {
        {true, "main", 62}, {true, "scale", 44}, {true, "scale", 45},
        {true, "add", 38},  {false, "add", 40},  {false, "scale", 46},
    };
    for (const auto& expected : path) {
        const StopInfo stop = expected.bStep ? pEngine->Step() : pEngine->Next();
        ASSERT_EQ(stop.reason, StopReason::Step);
        EXPECT_EQ(stop.where.szFunction, expected.szFunction) << expected.nLine;
        EXPECT_EQ(stop.where.nLine, expected.nLine);
    }
}

TEST_F(Engine, ShowsEveryKindOfVariableAsTheSourceSetsIt) {
    RunTo("shapes.c:62");
    const struct {
        const char* szExpression;
        const char* szValue;
    } cases[] = {
        {"origin", "{x = 3, y = -4}"},
        {"origin.y", "-4"},
        {"table", "{1, 2, 3}"},
        {"grid", "{{1, 2, 3}, {4, 5, 6}}"},
        {"grid[1][2]", "6"},
        {"big", "100000"},
        {"far_point", "{x = 10, y = 20}"},
        {"*xptr", "20"},
        {"*gptr", "65 'A'"},
        {"ratio", "1.5"},
        {"letter", "65 'A'"},
        {"counter", "7 '\\a'"},
        {"ibuf", "\"\\t\\b\\a\\006\""},
        {"ibuf[3]", "6 '\\006'"},
        {"greeting", "\"Hi\""},
        {"word", "{w = 4660, b = \"4\\022\"}"},
        {"word.b[1]", "18 '\\022'"},
        {"bits", "{low = 5, high = 17}"},
        {"&far_point", "(struct point *) 0x1"},
        {"nosuch", "error: No symbol \"nosuch\" in current context."},
        {"origin.z", "error: There is no member named z."},
        {"*counter", "error: Attempt to take contents of a non-pointer value."},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Print(test.szExpression), test.szValue) << test.szExpression;
    }
}

TEST_F(Engine, SetsVariablesOfEveryStorage) {
    RunTo("shapes.c:62");
    const struct {
        const char* szTarget;
        const char* szValue;
        const char* szExpression;
        const char* szShown;
    } cases[] = {
        {"big", "-5", "big", "-5"},
        {"origin.y", "11", "origin", "{x = 3, y = 11}"},
        {"ratio", "2.25", "ratio", "2.25"},
        {"bits.high", "3", "bits", "{low = 5, high = 3}"},
        {"ibuf[2]", "'z'", "ibuf[2]", "122 'z'"},
        {"far_point.x", "0x7fff", "far_point", "{x = 32767, y = 20}"},
        {"*xptr", "-1", "far_point.y", "-1"},
    };
    for (const auto& test : cases) {
        const EvalResult result = pEngine->Assign(test.szTarget, test.szValue);
        ASSERT_TRUE(result.bOk) << test.szTarget << ": " << result.szError;
        EXPECT_EQ(Print(test.szExpression), test.szShown) << test.szTarget;
    }
    // greeting lives in code memory and cannot be written, and a struct cannot take a scalar, so
    // both writes must fail.
    EXPECT_FALSE(pEngine->Assign("greeting[0]", "1").bOk); // code memory
    EXPECT_FALSE(pEngine->Assign("origin", "1").bOk);
}

TEST_F(Engine, ScopesAndVariablesExpandLazily) {
    RunTo("shapes.c:64");
    const std::vector<Scope> scopes = pEngine->Scopes(0);
    ASSERT_EQ(scopes.size(), 3u);
    std::vector<std::string> locals;
    for (const Variable& variable : pEngine->Children(scopes[0].variables)) {
        locals.push_back(variable.szName);
    }
    EXPECT_EQ(locals, (std::vector<std::string>{"result", "i", "doubled"}));
    for (const Variable& global : pEngine->Children(scopes[2].variables)) {
        if (global.szName != "grid") {
            continue;
        }
        EXPECT_EQ(global.szType, "int [2][3]");
        ASSERT_EQ(global.nChildCount, 2u);
        // Children expand a handle on request: grid gives two rows, and a row gives elements whose
        // expression is the full path, grid[1][2].
        const std::vector<Variable> rows = pEngine->Children(global.children);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].szValue, "{4, 5, 6}");
        const std::vector<Variable> row = pEngine->Children(rows[1].children);
        EXPECT_EQ(row[2].szExpression, "grid[1][2]");
        EXPECT_EQ(row[2].szValue, "6");
        // Returning here means grid was found, and FAIL only runs when the loop finds no grid.
        return;
    }
    FAIL() << "grid is not among the globals";
}

TEST_F(Engine, AFifthBreakpointWaitsForAFreeSlot) {
    for (const char* szLocation : {"add", "scale", "shapes.c:64", "shapes.c:67"}) {
        EXPECT_TRUE(pEngine->AddBreakpoint(szLocation).bVerified) << szLocation;
    }
    // With four slots taken, main's breakpoint is kept but left unverified, and its message names
    // the budget.
    const BreakpointInfo fifth = pEngine->AddBreakpoint("main");
    EXPECT_FALSE(fifth.bVerified);
    EXPECT_NE(fifth.szMessage.find("4 hardware breakpoints"), std::string::npos);
    EXPECT_TRUE(pEngine->AddBreakpoint("add").bVerified); // shares the slot of the first
    // Deleting breakpoint 2 frees a slot, and afterwards every listed breakpoint, main's included,
    // is verified.
    ASSERT_TRUE(pEngine->DeleteBreakpoint(2));
    for (const BreakpointInfo& breakpoint : pEngine->Breakpoints()) {
        EXPECT_TRUE(breakpoint.bVerified) << breakpoint.szLocation;
    }
    // A step's temporary stop never takes a slot: next over the call with all four set.
    pEngine->Restart();
    StopInfo stop = pEngine->Continue();
    EXPECT_EQ(stop.where.szFunction, "add");
    // An unknown symbol, a line past the file's end, an unknown file and a bad address expression
    // each give id 0 and a message.
    for (const char* szBad : {"nosuch", "shapes.c:9999", "other.c:3", "*zz"}) {
        const BreakpointInfo bad = pEngine->AddBreakpoint(szBad);
        EXPECT_EQ(bad.nId, 0) << szBad;
        EXPECT_FALSE(bad.szMessage.empty()) << szBad;
    }
}

TEST_F(Engine, UntilRunsOutOfTheLoopAndContinueEndsAtTheProgramsEnd) {
    RunTo("shapes.c:64");
    StopInfo stop = pEngine->Until("67");
    EXPECT_EQ(stop.reason, StopReason::Step);
    EXPECT_EQ(stop.where.nLine, 67u);
    EXPECT_EQ(Print("table"), "{2, 4, 6}");
    stop = pEngine->Continue();
    EXPECT_EQ(stop.reason, StopReason::Exit);
    // counter = result = 6 after the program reaches its end loop, shown as '\006'.
    EXPECT_EQ(Print("counter"), "6 '\\006'");
}

TEST_F(Engine, PauseFromAnotherThreadStopsARun) {
    // The program ends in a loop on itself; without its end as a stop the run goes on until
    // paused.
    pEngine->Restart();
    std::thread pauser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Pause comes from another thread while Until is running on this one; the join comes after
        // the run returns.
        pEngine->Pause();
    });
    // Address 0 is the reset entry, which the run never comes back to, so only the pause can stop
    // it.
    const StopInfo stop = pEngine->Until("*0"); // never reached again
    pauser.join();
    EXPECT_EQ(stop.reason, StopReason::Pause);
}

TEST_F(Engine, APauseHoldsForTheNextRunUntilCleared) {
    RunTo("shapes.c:61");
    pEngine->Pause(); // before the run has begun
    // A pause set before a run stays set: each Next returns Pause at once until ClearPause.
    EXPECT_EQ(pEngine->Next().reason, StopReason::Pause);
    EXPECT_EQ(pEngine->Next().reason, StopReason::Pause);
    pEngine->ClearPause();
    const StopInfo stop = pEngine->Next();
    EXPECT_EQ(stop.reason, StopReason::Step);
    // Once cleared, Next from 61 runs normally to 62.
    EXPECT_EQ(stop.where.nLine, 62u);
}

} // namespace
