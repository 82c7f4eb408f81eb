// Every emulator command of every CLI command that talks to the emulator fails in turn, with
// every fault the virtual emulator injects. One fault-free run with ZORN_SIM_LOG lists the
// command's emulator commands; for its n-th command, each fault kind that can hit it makes one
// case. In each case the command exits non-zero (a corrupted read-back cannot be told from data,
// so it may succeed), it ends within a bound, it is not killed by a signal, and the target it
// leaves has every byte either as before or as the fault-free run leaves it (for commands that
// do not run the target).

#include "../driver/TargetSnapshot.hpp"
#include "CoreCpu.hpp"
#include "SimCli.hpp"
#include "TickerProgram.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace zorn::test {
namespace {

struct CliOperation {
    const char* szName;
    std::string args;
    bool bRunsTarget = false;
};

std::string Hex(unsigned nValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%X", nValue);
    return szText;
}

void PrintTo(const CliOperation& op, std::ostream* pStream) {
    *pStream << op.szName;
}

const CliOperation kOperations[] = {
    {"ReadCode", "read --sim code 0 16"},
    {"ReadData", "read --sim data 0x20 8"},
    {"ReadIdata", "read --sim idata 0x80 16"},
    {"ReadSfr", "read --sim sfr 0x81 2"},
    {"ReadXdata", "read --sim xdata 0x200 4 --json"},
    {"WriteData", "write --sim data 0x30 1 2"},
    {"WriteXdata", "write --sim xdata 0x200 9"},
    {"WriteSfr", "write --sim sfr 0xF0 0x42"},
    {"Regs", "regs --sim --json"},
    {"SetA", "regs --sim --set a=0x12"},
    {"SetR3", "regs --sim --set r3=5"},
    {"Step", "step --sim"},
    {"StepThree", "step --sim 3", true},
    {"RunUntil", "run --sim --until " + Hex(kAddress_tick), true},
    {"RunToBreakpoint", "run --sim --break " + Hex(kAddress_tick), true},
    {"Reset", "reset --sim"},
    {"Halt", "halt --sim"},
};

const struct {
    const char* szName;
    bool bDataInOnly;
    bool bReported;
} kFaultKinds[] = {
    {"os", false, true},     {"scsi", false, true},    {"short", true, true},
    {"vanish", false, true}, {"corrupt", true, false},
};

class FaultSweepCli : public SimCli, public ::testing::WithParamInterface<CliOperation> {
protected:
    void SetUp() override {
        ASSERT_EQ(Zorn(std::string("sim load ") + ZORN_TICKER_HEX).nExit, 0);
        // The program has written its counter and runs its loop, stopped in tick().
        ASSERT_EQ(Zorn("run --sim --break " + Hex(kAddress_tick)).nExit, 0);
        std::filesystem::copy_file(temp.file("state.bin"), temp.file("base.bin"));
    }
    // The state file as the sweep found it, before the command.
    void Restore() {
        std::filesystem::copy_file(temp.file("base.bin"), temp.file("state.bin"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ZornRun Run(const std::string& env) {
        // `timeout` ends a hang with 124 and passes a signal's end on as 128 + its number.
        return Zorn(GetParam().args,
                    "ZORN_SIM_STATE=" + temp.file("state.bin") + " " + env + " timeout 20");
    }
    driver_test::TargetSnapshot Target() {
        sim::VirtualEmulator emulator(sim::EmulatorConfig{}, sim::CoreCpuFactory());
        std::string szError;
        EXPECT_TRUE(emulator.AttachStateFile(temp.file("state.bin"), szError)) << szError;
        return driver_test::ReadTarget(emulator);
    }
};

// The lines of the command log: block, direction, length.
std::vector<std::string> ReadLog(const std::string& szPath) {
    std::vector<std::string> lines;
    std::ifstream file(szPath);
    for (std::string szLine; std::getline(file, szLine);) {
        lines.push_back(szLine);
    }
    return lines;
}

// A command with a data-in phase of at least one byte.
bool IsDataIn(const std::string& szLogLine) {
    return szLogLine.find(" in ") != std::string::npos &&
           szLogLine.substr(szLogLine.rfind(' ')) != " 0";
}

TEST_P(FaultSweepCli, EveryFailedCommandFailsTheCommandAndLeavesTheTargetWhole) {
    const CliOperation& op = GetParam();
    Restore();
    const driver_test::TargetSnapshot before = Target();
    Restore();
    const ZornRun clean = Run("ZORN_SIM_LOG=" + temp.file("log.txt"));
    ASSERT_EQ(clean.nExit, 0) << clean.out << clean.err;
    const driver_test::TargetSnapshot after = Target();
    const std::vector<std::string> log = ReadLog(temp.file("log.txt"));
    ASSERT_FALSE(log.empty());

    for (size_t n = 1; n <= log.size(); ++n) {
        for (const auto& kind : kFaultKinds) {
            if (kind.bDataInOnly && !IsDataIn(log[n - 1])) {
                continue;
            }
            const std::string szFault = std::to_string(n) + ":" + kind.szName;
            SCOPED_TRACE(std::string(op.szName) + ", ZORN_SIM_FAULT=" + szFault + " (" +
                         log[n - 1] + ")");
            Restore();
            std::filesystem::remove(temp.file("fault-log.txt"));
            const ZornRun run =
                Run("ZORN_SIM_LOG=" + temp.file("fault-log.txt") + " ZORN_SIM_FAULT=" + szFault);
            EXPECT_NE(run.nExit, 124) << "hung";
            EXPECT_TRUE(run.nExit >= 0 && run.nExit < 124) << "crashed: " << run.err;
            // A running target is polled as often as the timing asks: the n-th command of this
            // run may be another one than in the fault-free run.
            const std::vector<std::string> hit = ReadLog(temp.file("fault-log.txt"));
            const bool bTakesFault = hit.size() >= n && (!kind.bDataInOnly || IsDataIn(hit[n - 1]));
            if (kind.bReported && bTakesFault) {
                EXPECT_NE(run.nExit, 0) << "reported success:\n" << run.out << run.err;
            }
            if (!op.bRunsTarget) {
                EXPECT_EQ(driver_test::CompareBeforeOrAfter(Target(), before, after), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweepCli, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<CliOperation>& info) {
                             return std::string(info.param.szName);
                         });

} // namespace
} // namespace zorn::test
