// The virtual target's serial port from the command line, with the example program: its
// greeting arrives through `zorn run --serial`, and `zorn sim serial` carries typed bytes to the
// program (which echoes them) and its output back.

#include "SimCli.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

namespace {

using zorn::test::SimCli;
using zorn::test::ZornRun;

constexpr const char* kGreeting = "Hello from the KM40xx blinky!\r\n";

class SerialCli : public SimCli {
protected:
    void SetUp() override {
        const ZornRun load = Zorn(std::string("sim load ") + ZORN_BLINKY_HEX);
        ASSERT_EQ(load.nExit, 0) << load.err;
    }
};

TEST_F(SerialCli, RunPrintsTheGreetingWhileTheTargetRuns) {
    const ZornRun run = Zorn("run --sim --serial --timeout 0.5");
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_EQ(run.out.rfind(kGreeting, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("stopped at 0x"), std::string::npos) << run.out;
    // The greeting left the line with that run: the next one starts quiet.
    const ZornRun again = Zorn("run --sim --serial --timeout 0.2");
    ASSERT_EQ(again.nExit, 0) << again.err;
    EXPECT_EQ(again.out.find("Hello"), std::string::npos) << again.out;
}

TEST_F(SerialCli, RunWithJsonCarriesTheLinesTextInItsReport) {
    const ZornRun run = Zorn("run --sim --serial --json --timeout 0.5");
    ASSERT_EQ(run.nExit, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out); // one JSON text, nothing around it
    EXPECT_EQ(json.at("serial"), kGreeting);
    EXPECT_EQ(json.at("reason"), "timeout");
}

TEST_F(SerialCli, SimSerialSendsStandardInputToTheTargetAndShowsItsOutput) {
    const std::string out = temp.file("serial.txt");
    const std::string err = temp.file("serial.err");
    const std::string command = "printf 'echo me' | env -u ZORN_EMULATOR -u ZORN_SIM_CHIP "
                                "ZORN_SIM_STATE=" +
                                temp.file("state.bin") + " " + ZORN_BIN +
                                " sim serial --timeout 1 >" + out + " 2>" + err;
    ASSERT_EQ(std::system(command.c_str()), 0) << zorn::test::TempDir::read(err);
    EXPECT_EQ(zorn::test::TempDir::read(out), std::string(kGreeting) + "echo me");
    EXPECT_NE(zorn::test::TempDir::read(err).find("(timeout)"), std::string::npos);
}

TEST_F(SerialCli, TheSerialLineNeedsTheVirtualEmulator) {
    const ZornRun help = Zorn("sim serial --help");
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.out.find("--timeout"), std::string::npos);
    const ZornRun bad = Zorn("sim serial --timeout 0.1",
                             "ZORN_SIM_SPEED=fast ZORN_SIM_STATE=" + temp.file("state.bin"));
    EXPECT_EQ(bad.nExit, 1);
    EXPECT_EQ(bad.err, "zorn: error: ZORN_SIM_SPEED: expected \"max\" or a clock in MHz "
                       "(0.001-1000), not \"fast\"\n");
}

// A timeout the clock cannot hold is refused before anything runs, as `zorn run` refuses it.
TEST_F(SerialCli, TimeoutsOutsideTheClocksRangeAreRefused) {
    for (const char* szTimeout : {"1e300", "nan", "inf", "31536001"}) {
        const ZornRun run = Zorn(std::string("sim serial --timeout ") + szTimeout);
        EXPECT_EQ(run.nExit, 2) << szTimeout;
        EXPECT_NE(run.err.find("--timeout wants seconds from 0 to 31536000"), std::string::npos)
            << run.err;
    }
}

} // namespace
