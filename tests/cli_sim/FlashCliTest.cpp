// Flashing from the command line: `zorn flash`, `verify`, `erase` and `bringup` against the
// virtual emulator, each command its own process as a user runs them.

#include "SimCli.hpp"
#include "TickerProgram.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using zorn::test::SimCli;
using zorn::test::ZornRun;

class FlashCli : public SimCli {
protected:
    // An emulator that starts in its boot loader: the first flash runs the boot script.
    ZornRun Fresh(const std::string& args, const std::string& extra = "") {
        return Zorn(args, "ZORN_SIM_STATE=" + temp.file("state.bin") + " ZORN_SIM_FIRMWARE=none " +
                              extra);
    }
    std::string Hex() { return std::string(ZORN_TICKER_HEX); }
};

TEST_F(FlashCli, FlashesFromTheBootLoaderAndTheNextRunExecutesTheProgram) {
    const ZornRun flash = Fresh("flash --sim " + Hex() + " --chip km4013");
    ASSERT_EQ(flash.nExit, 0) << flash.out << flash.err;
    EXPECT_NE(flash.out.find("device is connecting...\n"), std::string::npos) << flash.out;
    EXPECT_NE(flash.out.find("Flash Verify Done: "), std::string::npos) << flash.out;
    EXPECT_NE(flash.out.find(", verified\n"), std::string::npos) << flash.out;

    // The chip holds what hex2bin makes of the file; the program runs from its reset vector.
    const ZornRun image = Zorn("hex2bin " + Hex() + " --chip KM4013 -o " + temp.file("t.bin"));
    ASSERT_EQ(image.nExit, 0) << image.err;
    const std::string bin = zorn::test::TempDir::read(temp.file("t.bin"));
    const ZornRun code = Zorn("read --sim code 0 16 --json");
    char szFirst[8];
    std::snprintf(szFirst, sizeof szFirst, "%02X%02X%02X", uint8_t(bin[0]), uint8_t(bin[1]),
                  uint8_t(bin[2]));
    EXPECT_NE(code.out.find(std::string("\"data\":\"") + szFirst), std::string::npos) << code.out;
    char szBreak[16];
    std::snprintf(szBreak, sizeof szBreak, "0x%X", kAddress_tick);
    const ZornRun run = Zorn(std::string("run --sim --break ") + szBreak);
    EXPECT_EQ(run.nExit, 0) << run.err;
    EXPECT_NE(run.out.find("(breakpoint)"), std::string::npos) << run.out;

    // The same image again is recognised by its CRC and not programmed twice.
    const ZornRun again = Zorn("flash --sim " + Hex() + " --chip KM4013 --json");
    ASSERT_EQ(again.nExit, 0) << again.err;
    EXPECT_NE(again.out.find("\"verified\":true,\"skipped\":true,\"steps\":[{\"name\":\"bring-up\","
                             "\"ok\":true"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("\"name\":\"program\""), std::string::npos) << again.out;
    const ZornRun forced = Zorn("flash --sim " + Hex() + " --chip KM4013 --json --force");
    ASSERT_EQ(forced.nExit, 0) << forced.err;
    EXPECT_NE(forced.out.find("\"skipped\":false"), std::string::npos) << forced.out;
    EXPECT_NE(forced.out.find("{\"name\":\"program\",\"ok\":true"), std::string::npos);
    EXPECT_NE(forced.out.find("{\"name\":\"verify\",\"ok\":true"), std::string::npos);
}

// The image goes beside the HEX file under its name only once it is whole: a flash killed at any
// moment leaves no temporary file there, and an image there is complete.
TEST_F(FlashCli, AKilledFlashLeavesNoPartOfItsImageBesideTheHexFile) {
    namespace fs = std::filesystem;
    fs::create_directories(temp.file("project"));
    const std::string szHex = temp.file("project/app.hex");
    fs::copy_file(Hex(), szHex);
    ASSERT_EQ(Zorn("hex2bin " + Hex() + " --chip KM4013 -o " + temp.file("whole.bin")).nExit, 0);
    const auto nWhole = fs::file_size(temp.file("whole.bin"));
    for (const char* szSeconds : {"0.005", "0.01", "0.02", "0.04", "0.08", "0.16", "10"}) {
        SCOPED_TRACE(std::string("killed after ") + szSeconds + " s");
        fs::remove(temp.file("project/app.bin"));
        Zorn("flash --sim --force " + szHex + " --chip KM4013",
             "ZORN_SIM_STATE=" + temp.file("state.bin") + " timeout -s KILL " + szSeconds);
        for (const auto& entry : fs::directory_iterator(temp.file("project"))) {
            const std::string szName = entry.path().filename().string();
            if (szName == "app.bin") {
                EXPECT_EQ(entry.file_size(), nWhole);
            } else {
                EXPECT_EQ(szName, "app.hex");
            }
        }
    }
    EXPECT_TRUE(fs::exists(temp.file("project/app.bin"))) << "the flash that was not killed";
}

TEST_F(FlashCli, VerifyAndEraseSayWhatTheChipHolds) {
    ASSERT_EQ(Fresh("flash --sim " + Hex() + " --chip KM4013").nExit, 0);
    const ZornRun same = Zorn("verify --sim " + Hex() + " --chip KM4013");
    EXPECT_EQ(same.nExit, 0) << same.err;
    EXPECT_NE(same.out.find("flash matches"), std::string::npos) << same.out;

    temp.write("other.hex", ":03000000020100FA\n:00000001FF\n");
    const ZornRun other = Zorn("verify --sim " + temp.file("other.hex") + " --chip KM4013");
    EXPECT_EQ(other.nExit, 1);
    EXPECT_NE(other.err.find("the chip's flash CRC is 0x"), std::string::npos) << other.err;
    EXPECT_NE(other.err.find(", the image's 0x"), std::string::npos) << other.err;

    ASSERT_EQ(Zorn("erase --sim --chip KM4013").nExit, 0);
    const ZornRun erased = Zorn("read --sim code 0 4 --json");
    EXPECT_NE(erased.out.find("\"data\":\"00000000\""), std::string::npos) << erased.out;
    EXPECT_EQ(Zorn("verify --sim " + Hex() + " --chip KM4013").nExit, 1);
}

TEST_F(FlashCli, AProgramLoadedIntoTheSimulatorVerifiesAndIsNotFlashedAgain) {
    ASSERT_EQ(Zorn("sim load " + Hex() + " --chip KM4013").nExit, 0);
    const ZornRun verify = Zorn("verify --sim " + Hex() + " --chip KM4013");
    EXPECT_EQ(verify.nExit, 0) << verify.out << verify.err;
    const ZornRun flash = Zorn("flash --sim " + Hex() + " --chip KM4013 --json");
    EXPECT_NE(flash.out.find("\"skipped\":true"), std::string::npos) << flash.out << flash.err;
    // The steps left out say so, and nothing claims a verification of nothing.
    EXPECT_NE(flash.out.find("{\"name\":\"erase\",\"ok\":true,\"skipped\":true"), std::string::npos)
        << flash.out;
    EXPECT_NE(flash.err.find("erase: skipped\n"), std::string::npos) << flash.err;
    EXPECT_EQ((flash.out + flash.err).find("0 bytes verified"), std::string::npos)
        << flash.out << flash.err;
}

TEST_F(FlashCli, RefusesBadInputAndReportsFailures) {
    temp.write("big.hex", ":01500000AA05\n:00000001FF\n");
    temp.write("option.hex", ":017FFE00ABD7\n:00000001FF\n");
    temp.write("into-option.hex", ":027FFB00112251\n:00000001FF\n");
    struct Case {
        std::string args;
        std::string env;
        std::string error;
    };
    const Case cases[] = {
        {"flash --sim " + temp.file("none.hex") + " --chip KM4013", "",
         temp.file("none.hex") + ": No such file or directory"},
        {"flash --sim " + Hex() + " --chip KM4013 --project-dir " + Hex(), "",
         Hex() + ": is not a folder"},
        {"flash --sim " + temp.file("big.hex") + " --chip KM4012", "", "reaches past the end"},
        {"flash --sim " + Hex() + " --chip KM9999", "", "unknown chip 'KM9999'"},
        {"flash --sim " + temp.file("option.hex") + " --chip KM4013", "",
         "data at 0x7FFE overlaps the option block 0x7FFC-0x7FFF"},
        {"verify --sim " + temp.file("into-option.hex") + " --chip KM4013", "",
         "data at 0x7FFC overlaps the option block 0x7FFC-0x7FFF"},
        {"flash --sim " + Hex() + " --chip KM4013 --mtp16k", "", "KM4013 has no \"MTP 16KB\""},
        {"flash " + Hex() + " --chip KM4013", "ZORN_SIM_STATE=" + temp.file("state.bin"),
         "no emulator found"},
        // The first erase fails at the OS level on every try.
        {"flash --sim --force " + Hex() + " --chip KM4013",
         "ZORN_SIM_STATE=" + temp.file("state.bin") + " ZORN_SIM_FAULT=11:os",
         "flash download failed"},
        // The virtual emulator leaves the bus at its first command: --sim is no help then.
        {"flash --sim --force " + Hex() + " --chip KM4013",
         "ZORN_SIM_STATE=" + temp.file("state.bin") + " ZORN_SIM_FAULT=1:vanish",
         "no emulator found: the virtual emulator is not on the bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " " + c.env);
        const ZornRun run = c.env.empty() ? Zorn(c.args) : Zorn(c.args, c.env);
        EXPECT_EQ(run.nExit, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST_F(FlashCli, FaultsOfTheFlowAreReportedWithTheDriversText) {
    struct Case {
        const char* szFault;
        const char* szText;
    };
    // Commands of a forced flash on an emulator with firmware: 1 INQUIRY, 2 type query, 3 debug
    // mode, 4-5 resets, 6-7 identity, 8 device code, 9 breakpoint, 10 reset, 11 erase, 12-14
    // option words, 15 reset, then the program blocks.
    for (const Case& c : {Case{"6:scsi", "*** No Device"}, Case{"11:os", "Flash Erase failed."},
                          Case{"13:scsi", "Write Ccfg Parameters failed."},
                          Case{"16:os", "Flash Write Failed at 0000"}}) {
        SCOPED_TRACE(c.szFault);
        const ZornRun run =
            Zorn("flash --sim --force " + Hex() + " --chip KM4013",
                 "ZORN_SIM_STATE=" + temp.file("state.bin") + " ZORN_SIM_FAULT=" + c.szFault);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_NE(run.out.find(c.szText), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Flash Verify Done"), std::string::npos) << run.out;
    }
}

TEST_F(FlashCli, BringUpListsTheBootScriptSteps) {
    const ZornRun first = Fresh("bringup --sim");
    ASSERT_EQ(first.nExit, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("step 1  ACT_WRITE        done       Clock and bus setup"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("step 3  ACT_JUMP         done       Start firmware"),
              std::string::npos)
        << first.out;
    const ZornRun second = Zorn("bringup --sim");
    ASSERT_EQ(second.nExit, 0) << second.err;
    EXPECT_NE(second.out.find("not needed"), std::string::npos) << second.out;
}

// The image goes beside the HEX file as NAME.bin, never over the HEX file itself: not when the HEX
// file is called NAME.bin (read as HEX with --format hex; by its name it would be a binary image,
// which HEX text is refused as), not through a link. Verify compares CRCs and writes nothing.
TEST_F(FlashCli, FlashAndVerifyNeverWriteOverTheirInput) {
    const std::string hex = zorn::test::TempDir::read(Hex());
    const std::string szNamedBin = temp.write("prog.bin", hex);
    const std::string szApp = temp.write("app.hex", hex);
    std::filesystem::create_symlink(szApp, temp.file("app.bin"));
    ASSERT_EQ(Fresh("flash --sim " + Hex() + " --chip KM4013").nExit, 0);
    for (const std::string& szInput : {szNamedBin, szApp}) {
        const ZornRun run = Zorn("flash --sim --format hex " + szInput + " --chip KM4013");
        EXPECT_EQ(run.nExit, 1) << szInput;
        EXPECT_NE(run.err.find("is the input file itself"), std::string::npos) << run.err;
    }
    const ZornRun asImage = Zorn("flash --sim " + szNamedBin + " --chip KM4013");
    EXPECT_EQ(asImage.nExit, 1);
    EXPECT_NE(asImage.err.find("prog.bin: holds Intel HEX text, not a binary image"),
              std::string::npos)
        << asImage.err;
    EXPECT_EQ(zorn::test::TempDir::read(szNamedBin), hex);
    EXPECT_EQ(zorn::test::TempDir::read(szApp), hex);

    for (const std::string& szInput : {szNamedBin, szApp, temp.file("app.bin")}) {
        const ZornRun run = Zorn("verify --sim --format hex " + szInput + " --chip KM4013");
        EXPECT_EQ(run.nExit, 0) << szInput << run.err;
    }
    EXPECT_EQ(zorn::test::TempDir::read(szNamedBin), hex);
    EXPECT_EQ(zorn::test::TempDir::read(szApp), hex);
    temp.write("other.hex", hex);
    EXPECT_EQ(Zorn("verify --sim " + temp.file("other.hex") + " --chip KM4013").nExit, 0);
    EXPECT_FALSE(std::filesystem::exists(temp.file("other.bin")));
}

// A boot-script code file that is a folder fails the bring-up with its name and reason; nothing
// claims the emulator is ready.
TEST_F(FlashCli, BringUpRefusesACodeFileThatIsNoFile) {
    const std::filesystem::path host = std::filesystem::path(ZORN_BIN).parent_path();
    std::filesystem::create_directories(temp.file("conf"));
    for (const char* szName : {"zorn.ini", "Zorn.conf"}) {
        std::filesystem::copy_file(host / "conf" / szName, temp.file("conf/") + szName);
    }
    std::filesystem::create_directories(temp.file("Code/ZornFw.bin"));
    const ZornRun run = Fresh("bringup --sim --conf " + temp.file("conf"));
    EXPECT_EQ(run.nExit, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("ZornFw.bin: is a folder, not a file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("emulator ready"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FAILED"), std::string::npos) << run.out;
}

// With the virtual emulator asked for, commands that work on files alone neither lock nor read
// its state: a damaged state file does not stop them.
TEST_F(FlashCli, FileCommandsLeaveTheEmulatorStateAlone) {
    const std::string szState = temp.write("state.bin", "not a state file");
    const std::string szEnv = "ZORN_EMULATOR=sim ZORN_SIM_STATE=" + szState;
    for (const std::string& szArgs :
         {"hex2bin " + Hex() + " --chip KM4013 -o " + temp.file("out.bin"),
          "sim exec " + Hex() + " --max-instructions 10",
          "header --chip KM4013 -o " + temp.path()}) {
        const ZornRun run = Zorn(szArgs, szEnv);
        EXPECT_EQ(run.nExit, 0) << szArgs << ": " << run.err;
    }
    EXPECT_EQ(zorn::test::TempDir::read(szState), "not a state file");
    EXPECT_FALSE(std::filesystem::exists(szState + ".lock"));
    EXPECT_EQ(Zorn("sim status", szEnv).nExit, 1); // the file is damaged indeed
}

TEST_F(FlashCli, InfoNamesTheChipItFindsAndOneOtherThanExpected) {
    const ZornRun bare = Fresh("info --sim");
    ASSERT_EQ(bare.nExit, 0) << bare.err;
    EXPECT_NE(bare.out.find("firmware   none"), std::string::npos) << bare.out;
    ASSERT_EQ(Zorn("bringup --sim").nExit, 0);
    const ZornRun found = Zorn("info --sim");
    ASSERT_EQ(found.nExit, 0) << found.err;
    EXPECT_NE(found.out.find("emulator   ZS00000000000001\n"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("chip       found KM4013 ("), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("options    0x401C="), std::string::npos) << found.out;
    const ZornRun json = Zorn("info --sim --json --chip km4013");
    EXPECT_EQ(json.nExit, 0) << json.err;
    EXPECT_NE(json.out.find("\"chip\":\"KM4013\""), std::string::npos) << json.out;
    const ZornRun other = Zorn("info --sim --chip KM4025");
    EXPECT_EQ(other.nExit, 1);
    EXPECT_NE(other.err.find("zorn: error: found KM4013, expected KM4025"), std::string::npos)
        << other.err;
}

} // namespace
