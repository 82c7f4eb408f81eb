// The virtual emulator from the command line: found by `zorn list --sim`, programmed by `zorn sim
// load`, its state shown by `zorn sim status` and kept in its state file between runs.

#include "Crc16.hpp"
#include "HexLoader.hpp"

#include "SimCli.hpp"

#include <string>
#include <vector>

namespace {

using zorn::test::SimCli;
using zorn::test::TempDir;
using zorn::test::ZornRun;

// The whole JSON line is compared, so any change to the field order, the field names or the
// emulator's USB identity fails this test.
TEST_F(SimCli, ListShowsTheEmulatorLikeAUsbDisk) {
    const ZornRun run = Zorn("list --sim --json");
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_EQ(run.out, "{\"schema\":1,\"ok\":true,\"emulators\":[{\"index\":0,\"serial\":"
                       "\"ZS00000000000001\",\"vendor\":\"HELIXON\","
                       "\"product\":\"USB-MSDC_DISK_A\",\"vid\":18520,\"pid\":23118,\"hub\":1,"
                       "\"port\":1,\"path\":\"zornsim:ZS00000000000001\"}]}\n");
    // `--sim` also works when it comes before the command name; this only checks that the vendor
    // string appears, not the text layout.
    EXPECT_EQ(Zorn("--sim list").out.find("HELIXON") != std::string::npos, true);
    // Without `--sim` the listing has no `zornsim:` path, so the emulator is listed only when
    // asked for.
    EXPECT_EQ(Zorn("list").out.find("zornsim:"), std::string::npos); // only when asked for
}

TEST_F(SimCli, ProbeChoosesTheEmulatorBySerialOrIndex) {
    // The passing cases choose the emulator by serial, by index, with `--probe` before the
    // command, and through ZORN_PROBE; the failing ones expect the error to list each attached
    // emulator's index and serial.
    const struct {
        const char* szArgs;
        const char* szEnvironment;
        int nExit;
        const char* szError;
    } kCases[] = {
        {"regs --sim --probe ZS00000000000001", "", 0, ""},
        {"regs --sim --probe 0", "", 0, ""},
        {"--probe 0 regs --sim", "", 0, ""},
        {"regs --sim", "ZORN_PROBE=0", 0, ""},
        {"regs --sim --probe 1", "", 1,
         "zorn: error: no emulator \"1\" (attached: 0 ZS00000000000001)\n"},
        {"regs --sim", "ZORN_PROBE=ZS2", 1,
         "zorn: error: no emulator \"ZS2\" (attached: 0 ZS00000000000001)\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szArgs);
        // Zorn() uses a non-empty env in place of its own ZORN_SIM_STATE setting, so each case
        // repeats that setting and appends its variable; an empty szEnvironment leaves only a
        // trailing space.
        const ZornRun run =
            Zorn(c.szArgs, "ZORN_SIM_STATE=" + temp.file("state.bin") + " " + c.szEnvironment);
        EXPECT_EQ(run.nExit, c.nExit) << run.err;
        // Error text is compared only for failing cases; the output of a successful run is not
        // checked.
        if (c.nExit != 0) {
            EXPECT_EQ(run.err, c.szError);
        }
    }
}

TEST_F(SimCli, LoadProgramsTheFlashAndStatusShowsItInTheNextRun) {
    // `sim load` and `sim status` are separate processes, so status can report the chip and
    // firmware only by reading them back from state.bin.
    const ZornRun load = Zorn(std::string("sim load ") + ZORN_TICKER_HEX + " --chip KM3001");
    ASSERT_EQ(load.nExit, 0) << load.err;
    std::vector<uint8_t> flash(6144, 0x00); // erased flash reads 0x00
    ASSERT_TRUE(zorn::sim::loadIntelHexFile(ZORN_TICKER_HEX, flash).ok);
    // The expected CRC covers all 6144 bytes, not just the loaded ones, so the emulator's flash
    // past the image must also read 0x00 to match.
    const uint16_t wCrc = Crc16CcittFalse(flash.data(), flash.size());

    const ZornRun status = Zorn("sim status --json");
    ASSERT_EQ(status.nExit, 0) << status.err;
    // state_file is the same absolute path that temp.file gave the load run, and after a load the
    // target is not running and its PC is 0.
    EXPECT_EQ(status.out, "{\"schema\":1,\"ok\":true,\"state_file\":\"" + temp.file("state.bin") +
                              "\",\"chip\":\"KM3001\",\"chip_type\":5,\"flash_size\":6144,"
                              "\"firmware\":true,\"on_bus\":true,\"running\":false,\"pc\":0,"
                              "\"options\":[0,0,0,0],\"flash_crc\":" +
                              std::to_string(wCrc) +
                              ",\"breakpoints\":0,\"serial_bytes_sent\":0}\n");
    const ZornRun text = Zorn("sim status");
    // Only one padded row of the text form is checked.
    EXPECT_NE(text.out.find("chip         KM3001"), std::string::npos) << text.out;
}

TEST_F(SimCli, DefaultStateLivesInTheUsersStateFolder) {
    // This env replaces the ZORN_SIM_STATE setting, so zorn falls back to its default file under
    // XDG_STATE_HOME.
    const ZornRun run = Zorn("sim status --json", "XDG_STATE_HOME=" + temp.path());
    ASSERT_EQ(run.nExit, 0) << run.err;
    const std::string szPath = temp.path() + "/zorn/sim-state.bin";
    EXPECT_NE(run.out.find("\"state_file\":\"" + szPath + "\""), std::string::npos) << run.out;
    // Even a status run leaves a non-empty state file at the default path.
    EXPECT_FALSE(TempDir::read(szPath).empty());
}

TEST_F(SimCli, BadStateFileOrSettingsGiveClearErrors) {
    const std::string szState = temp.write("state.bin", "not a state file at all");
    const struct {
        const char* szArgs;
        const char* szEnv;
        const char* szError;
    } cases[] = {
        {"list --sim", "", "zorn: error: virtual emulator state "},
        {"sim status", "", "not a virtual emulator state file"},
        {"sim load x.hex", "", "not a virtual emulator state file"},
        {"sim status", "ZORN_SIM_CHIP=KM9", "zorn: error: ZORN_SIM_CHIP: unknown chip \"KM9\""},
    };
    // Each case has only its own error substring checked; the first case matches just the
    // message's start.
    for (const auto& c : cases) {
        const std::string env = "ZORN_SIM_STATE=" + szState + " " + c.szEnv;
        const ZornRun run = Zorn(c.szArgs, env);
        EXPECT_EQ(run.nExit, 1) << c.szArgs;
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << c.szArgs << ": " << run.err;
    }
    // None of the failing commands overwrote the unreadable state file.
    EXPECT_EQ(TempDir::read(szState), "not a state file at all");
}

TEST_F(SimCli, LoadRefusesWhatDoesNotFit) {
    // An Intel HEX file with one one-byte data record at address 0x4000, then the end record.
    temp.write("big.hex", ":01400000AA15\n:00000001FF\n");
    const ZornRun run = Zorn("sim load " + temp.file("big.hex") + " --chip KM4012");
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.err.find("outside code memory"), std::string::npos) << run.err;
    // The unknown chip name is reported with this exact text and nothing after it.
    EXPECT_EQ(Zorn("sim load " + temp.file("big.hex") + " --chip KM7").err,
              "zorn: error: unknown chip \"KM7\"\n");
}

TEST_F(SimCli, SendCarriesABlockWithItsOwnLength) {
    // A short block is what the user typed, not the start of 16 bytes: the emulator sees its
    // length and refuses what is not one of its commands.
    const struct {
        const char* szArgs;
        int nExit;
        const char* szExpected;
    } cases[] = {
        {"send 12 --in 44", 1, "zorn: error: result 4: CHECK CONDITION, sense 05/20/00\n"},
        {"send F001 --in 1", 1, "zorn: error: result 4: CHECK CONDITION, sense 05/20/00\n"},
        {"send 120000002C00 --in 44", 0, "48 45 4C 49 58 4F 4E"}, // INQUIRY: "HELIXON"
    };
    for (const auto& c : cases) {
        const ZornRun run = Zorn(std::string("--sim ") + c.szArgs);
        EXPECT_EQ(run.nExit, c.nExit) << c.szArgs << ": " << run.err;
        // Out and err are searched together, because a success prints to out and a refusal to err.
        EXPECT_NE((run.out + run.err).find(c.szExpected), std::string::npos)
            << c.szArgs << ": " << run.out << run.err;
    }
}

} // namespace
