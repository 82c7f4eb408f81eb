// The virtual emulator's state file under hostile or careless use from the command line: many
// commands at once, a load while another process runs the target, saves that fail, files that
// are not state files, output that cannot be written, and how often a command writes the state.

#include "Crc16.hpp"
#include "HexLoader.hpp"

#include "SimCli.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zorn::test::SimCli;
using zorn::test::TempDir;
using zorn::test::ZornRun;

class SharedStateCli : public SimCli {
protected:
    void SetUp() override {
        const ZornRun load = Zorn(std::string("sim load ") + ZORN_TICKER_HEX);
        ASSERT_EQ(load.nExit, 0) << load.err;
    }
    std::string State() const { return temp.file("state.bin"); }
    // The environment SimCli gives zorn, for shell lines of the tests' own.
    std::string Env() const {
        return "env -u ZORN_EMULATOR -u ZORN_SIM_CHIP ZORN_SIM_STATE=" + State();
    }
    static int Shell(const std::string& szScript) {
        const int nStatus = std::system(("sh -c '" + szScript + "'").c_str());
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }
    // The process id the holder of the state file wrote into its lock file.
    std::string LockHolder() const {
        std::string szPid = TempDir::read(State() + ".lock");
        return szPid.substr(0, szPid.find('\n'));
    }
};

TEST_F(SharedStateCli, TwentyParallelWritesAreAllKept) {
    ASSERT_EQ(Shell("for i in $(seq 0 19); do (" + Env() + " " + ZORN_BIN +
                    " write --sim xdata $i $((i + 1)) >/dev/null 2>&1; echo $? >" + temp.path() +
                    "/rc$i) & done; wait"),
              0);
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(TempDir::read(temp.file("rc" + std::to_string(n))), "0\n") << n;
    }
    EXPECT_EQ(Zorn("read --sim xdata 0 20 --json").out,
              "{\"schema\":1,\"ok\":true,\"space\":\"xdata\",\"address\":0,\"data\":"
              "\"0102030405060708090a0b0c0d0e0f1011121314\"}\n");
}

TEST_F(SharedStateCli, ALoadDuringARunWaitsForItOrSaysWhoIsBusy) {
    const std::string szBefore = LockHolder();
    Shell("(" + Env() + " " + ZORN_BIN + " run --sim --json --timeout 3 >" + temp.file("run.out") +
          " 2>&1; echo $? >" + temp.file("run.rc") + ") &");
    // The run's process takes the state file and keeps it until the run ends.
    std::string szRunner;
    for (int n = 0; n < 1000 && (szRunner = LockHolder()) == szBefore; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(szRunner, szBefore);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::string szProgram = temp.write("nop.hex", ":0100000000FF\n:00000001FF\n");
    const ZornRun busy =
        Zorn("sim load " + szProgram, "ZORN_SIM_LOCK_WAIT=0.2 ZORN_SIM_STATE=" + State());
    EXPECT_EQ(busy.nExit, 1);
    EXPECT_EQ(busy.err.rfind("zorn: error: emulator busy: ", 0), 0u) << busy.err;
    EXPECT_NE(busy.err.find("process " + szRunner), std::string::npos) << busy.err;

    // With time to wait, the load follows the run and is what stays.
    const ZornRun load = Zorn("sim load " + szProgram);
    EXPECT_EQ(load.nExit, 0) << load.err;
    for (int n = 0; n < 1000 && !std::filesystem::exists(temp.file("run.rc")); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(TempDir::read(temp.file("run.rc")), "0\n");
    EXPECT_NE(TempDir::read(temp.file("run.out")).find("\"reason\":\"timeout\""),
              std::string::npos);
    const std::string szStatus = Zorn("sim status --json").out;
    const size_t nSize = szStatus.find("\"flash_size\":");
    ASSERT_NE(nSize, std::string::npos) << szStatus;
    std::vector<uint8_t> flash(std::stoul(szStatus.substr(nSize + 13)), 0xFF);
    ASSERT_TRUE(zorn::sim::loadIntelHexFile(szProgram, flash).ok);
    EXPECT_NE(szStatus.find("\"running\":false,\"pc\":0,"), std::string::npos) << szStatus;
    EXPECT_NE(szStatus.find("\"flash_crc\":" +
                            std::to_string(Crc16CcittFalse(flash.data(), flash.size())) + ","),
              std::string::npos)
        << szStatus;
}

TEST_F(SharedStateCli, AFailedSaveIsAnErrorAndKeepsNothing) {
    const std::string szState = TempDir::read(State());
    // Files may grow to a few kilobytes only: the state (tens of kilobytes) cannot be written.
    const std::string szLimit = "trap \"\" XFSZ; ulimit -f 8; ";
    const std::string args[] = {"write --sim xdata 0x10 0x55", "regs --sim --set a=0x12",
                                "step --sim 2", "reset --sim",
                                std::string("sim load ") + ZORN_TICKER_HEX};
    for (const std::string& szArgs : args) {
        SCOPED_TRACE(szArgs);
        const ZornRun run = zorn::test::RunZorn(temp, szLimit + Env(), szArgs);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_NE(run.err.find("zorn: error: cannot write " + State() + ": File too large"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(TempDir::read(State()) == szState);
    }
}

TEST_F(SharedStateCli, StepsSaveTheStateOnce) {
    const uint64_t nStateSize = std::filesystem::file_size(State());
    // What the shell's finished children wrote shows in its own I/O counters.
    const std::string szIo = temp.file("io.txt");
    ASSERT_EQ(
        Shell(Env() + " " + ZORN_BIN + " step --sim 2000 >/dev/null && cat /proc/$$/io >" + szIo),
        0);
    std::istringstream io(TempDir::read(szIo));
    std::string szKey;
    uint64_t nWritten = 0;
    while (io >> szKey && szKey != "wchar:") {
    }
    io >> nWritten;
    EXPECT_GT(nWritten, nStateSize);
    EXPECT_LT(nWritten, 3 * nStateSize);
}

TEST_F(SharedStateCli, OnlyARegularStateFileOfPlausibleSizeIsRead) {
    const std::string szFifo = temp.file("fifo");
    ASSERT_EQ(mkfifo(szFifo.c_str(), 0600), 0);
    std::filesystem::create_directory(temp.file("folder"));
    // A huge file that starts like a state file is refused by its size, not read.
    const std::string szHuge = temp.write("huge.bin", TempDir::read(State()).substr(0, 12));
    std::filesystem::resize_file(szHuge, uint64_t(2) << 30);
    const struct {
        std::string szPath;
        const char* szError;
    } cases[] = {
        {szFifo, " is not a regular file"},
        {"/dev/zero", " is not a regular file"},
        {temp.file("folder"), " is not a regular file"},
        {szHuge, ": is too large (2147483648 bytes; at most 67108864 are read)"},
    };
    for (const auto& c : cases) {
        const ZornRun run = Zorn("sim status", "ZORN_SIM_STATE=" + c.szPath);
        EXPECT_EQ(run.nExit, 1) << c.szPath;
        EXPECT_EQ(run.err, "zorn: error: virtual emulator state " + c.szPath + c.szError + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/zero.lock"));
}

TEST_F(SharedStateCli, OutputThatCannotBeWrittenIsAFailure) {
    for (const char* szArgs : {"read --sim code 0 0x8000", "read --sim xdata 0 16 --json",
                               "sim status", "list --sim", "regs --sim", "step --sim"}) {
        const int nExit =
            Shell(Env() + " " + ZORN_BIN + " " + szArgs + " >/dev/full 2>" + temp.file("err.txt"));
        EXPECT_EQ(nExit, 1) << szArgs;
        EXPECT_EQ(TempDir::read(temp.file("err.txt")),
                  "zorn: error: cannot write the output: No space left on device\n")
            << szArgs;
    }
}

TEST_F(SharedStateCli, ChipNumbersMustBeChipNumbers) {
    for (const char* szChip : {"4294967299", "-1", "3x", "0x3"}) {
        EXPECT_EQ(Zorn(std::string("sim load ") + ZORN_TICKER_HEX + " --chip " + szChip).err,
                  "zorn: error: unknown chip \"" + std::string(szChip) + "\"\n");
        const ZornRun run = Zorn("sim status", "ZORN_SIM_CHIP=" + std::string(szChip) +
                                                   " ZORN_SIM_STATE=" + State());
        EXPECT_EQ(run.err,
                  "zorn: error: ZORN_SIM_CHIP: unknown chip \"" + std::string(szChip) + "\"\n");
    }
    EXPECT_NE(Zorn("sim status --json").out.find("\"chip\":\"KM4013\""), std::string::npos);
}

} // namespace
