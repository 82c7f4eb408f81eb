// What scripts and users read from zorn: one JSON document per command with --json, quiet and
// verbose output, the chip taken from the chip itself or from the project's settings, named
// option settings, the flash of a binary image and the progress of a long bring-up.

#include "SimCli.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using zorn::test::SimCli;
using zorn::test::TempDir;
using zorn::test::ZornRun;
namespace fs = std::filesystem;

// Fixture for the output tests: Zorn and temp come from SimCli, Hex gives the ticker program's hex
// file, and Document turns a --json run's stdout into the object the checks read.
class OutputCli : public SimCli {
protected:
    std::string Hex() { return std::string(ZORN_TICKER_HEX); }
    // The one document a --json run printed; fails the test when stdout holds anything else.
    static nlohmann::ordered_json Document(const ZornRun& run) {
        // Exactly one newline means one compact document and its line end; pretty-printed JSON or
        // any extra line before or after it fails here.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        // Parsing without exceptions yields a discarded value on bad text, so malformed output
        // fails the next expectation instead of aborting the test with a throw.
        auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        EXPECT_TRUE(json.is_object()) << run.out;
        // On failure an empty object is returned, so callers can still index it; the first test
        // asserts it is not empty.
        return json.is_object() ? json : nlohmann::ordered_json::object();
    }
};

TEST_F(OutputCli, EveryCommandAnswersJsonWithOneVersionedDocument) {
    // The program is flashed first, so the verify case matches the chip and the chip named in the
    // cases is the one in the socket.
    ASSERT_EQ(Zorn("flash --sim --chip KM4013 " + Hex()).nExit, 0);
    const std::string szBin = temp.file("image.bin");
    const struct {
        std::string args;
        // Each command adds its own member, e.g. "crc" for hex2bin or "emulators" for list, so a
        // bare {"schema":1,"ok":true} from any command fails.
        const char* szMember; // a member the document must have besides "schema" and "ok"
    } cases[] = {
        {"reset --sim", "reset"},
        {"halt --sim", "halted"},
        {"write --sim xdata 0x10 1 2 3", "bytes"},
        {"read --sim xdata 0x10 3", "data"},
        {"regs --sim", "regs"},
        {"step --sim", "pc"},
        {"erase --sim --chip KM4013", "steps"},
        {"flash --sim --chip KM4013 " + Hex(), "steps"},
        {"verify --sim --chip KM4013 " + Hex(), "chip_crc"},
        {"bringup --sim", "steps"},
        {"info --sim", "settings"},
        {"hex2bin " + Hex() + " --chip KM4013 -o " + szBin, "crc"},
        {"header --chip KM4013", "header"},
        {"header --chip KM4013 --sdcc -o " + temp.path(), "file"},
        {"sim load --sim " + Hex(), "flash_crc"},
        {"sim status --sim", "chip"},
        {"sim exec " + Hex() + " --max-instructions 100", "instructions"},
        {"list --sim", "emulators"},
        {"run --sim --timeout 0.1", "reason"},
        {"config", "config"},
        {"bootscript " + std::string(ZORN_SOURCE_ROOT) + "/examples/conf/Zorn.conf", "steps"},
        {"options --chip KM4013 --create --project-dir " + temp.path(), "settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Every case gets --json appended; each must still exit 0 and print only the document.
        const ZornRun run = Zorn(c.args + " --json");
        EXPECT_EQ(run.nExit, 0) << run.err;
        const auto json = Document(run);
        ASSERT_FALSE(json.empty());
        // ordered_json keeps members in the order zorn printed them, so begin() is the first
        // printed key: "schema" must lead the document.
        EXPECT_EQ(json.begin().key(), "schema");
        EXPECT_EQ(json["schema"], 1);
        EXPECT_EQ(json["ok"], true);
        EXPECT_TRUE(json.contains(c.szMember)) << run.out;
        // One key style: snake_case throughout.
        for (const auto& member : json.items()) {
            // Any uppercase letter or hyphen in a top-level key fails, e.g. "flashCrc" or
            // "flash-crc"; "flash_crc" passes. Nested keys are not checked.
            EXPECT_EQ(member.key().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ-"), std::string::npos)
                << member.key();
        }
    }
}

// Errors with --json must also come as one document on stdout, with exit 1, "ok": false and the
// message in "error".
TEST_F(OutputCli, FailuresAreDocumentsToo) {
    const struct {
        std::string args;
        const char* szError;
    } cases[] = {
        {"flash --sim --chip KM4025 " + Hex(), "found KM4013, expected KM4025"},
        {"info --sim --chip KM4002", "found KM4013, expected KM4002"},
        {"verify --sim --chip KM4013 " + Hex(), "flash CRC"},
        {"write --sim code 0 1", "code memory is flash"},
        {"header", "which chip?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ZornRun run = Zorn(c.args + " --json");
        EXPECT_EQ(run.nExit, 1) << run.err;
        const auto json = Document(run);
        // Each default is the wrong answer, so a missing member fails: schema defaults to 0, ok to
        // true, error to "", which holds none of the expected texts.
        EXPECT_EQ(json.value("schema", 0), 1) << run.out;
        EXPECT_EQ(json.value("ok", true), false) << run.out;
        EXPECT_NE(json.value("error", "").find(c.szError), std::string::npos) << run.out;
    }
}

TEST_F(OutputCli, QuietKeepsTheResultAndVerboseAddsTheDriversDebugTexts) {
    const ZornRun normal = Zorn("flash --sim --chip KM4013 " + Hex());
    ASSERT_EQ(normal.nExit, 0) << normal.err;
    // A normal flash prints its summary on stdout and the bring-up's progress on stderr.
    EXPECT_NE(normal.out.find("*** Successful: 1"), std::string::npos) << normal.out;
    EXPECT_NE(normal.err.find("bring-up: done"), std::string::npos) << normal.err;

    const ZornRun quiet = Zorn("flash --sim --chip KM4013 --force -q " + Hex());
    ASSERT_EQ(quiet.nExit, 0) << quiet.err;
    // With -q stderr stays empty and the "***" summary lines go, but the one result line naming
    // the chip stays on stdout.
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out.find("***"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("KM4013: "), std::string::npos) << quiet.out;
    // Errors stay, quiet or not.
    const ZornRun wrong = Zorn("-q flash --sim --chip KM4025 " + Hex());
    EXPECT_EQ(wrong.nExit, 1);
    EXPECT_NE(wrong.out.find("*** Target match error."), std::string::npos) << wrong.out;
    EXPECT_NE(wrong.err.find("found KM4013, expected KM4025"), std::string::npos) << wrong.err;

    // The configuration files the bring-up reads are among the driver's debug texts.
    const ZornRun verbose = Zorn("flash --sim --chip KM4013 -v " + Hex());
    ASSERT_EQ(verbose.nExit, 0) << verbose.err;
    // Only the verbose run lists the configuration file on stderr; the normal run above is checked
    // not to.
    EXPECT_NE(verbose.err.find("zorn.ini\n"), std::string::npos) << verbose.err;
    EXPECT_EQ(normal.err.find("zorn.ini\n"), std::string::npos) << normal.err;
    const ZornRun reset = Zorn("reset --sim --verbose");
    EXPECT_EQ(reset.nExit, 0);
    // --verbose adds nothing to stdout: reset still prints exactly its one line.
    EXPECT_EQ(reset.out, "reset\n");
}

TEST_F(OutputCli, TheChipComesFromTheCommandLineTheEnvironmentTheProjectOrTheChip) {
    const fs::path project = temp.file("project");
    fs::create_directories(project / "src" / "deep");
    const std::string szState = "ZORN_SIM_STATE=" + temp.file("state.bin");
    // Runs zorn in project/src/deep with its own state file, so the project file two folders up
    // must be found from below it.
    const auto inProject = [&](const std::string& args, const std::string& env = "") {
        return Zorn(args, "-C " + (project / "src" / "deep").string() + " " + szState + " " + env);
    };
    // No chip named anywhere: the chip in the socket names itself.
    const ZornRun found = inProject("flash --sim " + Hex());
    ASSERT_EQ(found.nExit, 0) << found.err;
    EXPECT_NE(found.err.find("chip: found KM4013"), std::string::npos) << found.err;
    EXPECT_NE(found.out.find("KM4013: "), std::string::npos) << found.out;
    // header never asks the emulator, so with no chip named anywhere it has none and fails.
    EXPECT_EQ(inProject("header").nExit, 1);

    // The project names km4025 in lowercase; the messages below show it taken as KM4025.
    temp.write("project/zorn-project.ini", "[project]\nchip = km4025\n");
    const struct {
        std::string args;
        std::string env;
        int nExit;
        const char* szText; // in stdout or stderr
    } cases[] = {
        {"flash --sim " + Hex(), "", 1, "found KM4013, expected KM4025"},
        {"verify --sim " + Hex(), "", 1, "found KM4013, expected KM4025"},
        {"info --sim", "", 1, "found KM4013, expected KM4025"},
        {"options --create --project-dir " + project.string(), "", 0, "chip KM4025, options"},
        {"flash --sim --chip KM4013 " + Hex(), "", 0, "KM4013: "},
        {"flash --sim " + Hex(), "ZORN_CHIP=KM4013", 0, "KM4013: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + " " + c.env);
        const ZornRun run = inProject(c.args, c.env);
        EXPECT_EQ(run.nExit, c.nExit) << run.err;
        EXPECT_NE((run.out + run.err).find(c.szText), std::string::npos) << run.out << run.err;
    }

    // A chip name zorn does not know is an error naming the file, the key and the value.
    temp.write("project/zorn-project.ini", "[project]\nchip = KM9\n");
    const ZornRun unknown = inProject("flash --sim " + Hex());
    EXPECT_EQ(unknown.nExit, 1);
    EXPECT_NE(unknown.err.find("zorn-project.ini: [project] chip = KM9 is no chip zorn knows"),
              std::string::npos)
        << unknown.err;
    fs::remove(project / "zorn-project.ini");
    // The project file replaced by a folder of the same name must make even header fail, naming
    // the file.
    fs::create_directory(project / "zorn-project.ini");
    const ZornRun folder = inProject("header");
    EXPECT_EQ(folder.nExit, 1);
    EXPECT_NE(folder.err.find("zorn-project.ini"), std::string::npos) << folder.err;
}

TEST_F(OutputCli, OptionRegistersReadBackAsNamedSettings) {
    // Options written through the project file reach the chip's registers with the next erase;
    // info reads them back from the chip in the names options --set takes. The protection word
    // reaches the chip in the option block only: info must not read it from the registers.
    const std::string szProject = temp.file("options");
    fs::create_directories(szProject);
    temp.write("options/Km40ProjCfg.ini",
               "[KM40xxUIOpt]\nLVR_SEL=2\nLVW_EN=1\nLVW_SEL=3\nWDT_EN=1\nWDT_RST_EN=1\nVBB_EN=1\n"
               "LOCK_ENABLE=1\n");
    // The order here is the order both options and info must print the settings in.
    const char* szNamed = "lvw-interrupt=on lvr=3.5v lvw=10v watchdog=on wdt-reset=on "
                          "vbb-disable=on";
    const ZornRun options = Zorn("options --chip KM4013 --project-dir " + szProject);
    ASSERT_EQ(options.nExit, 0) << options.err;
    // LOCK_ENABLE=1 without LOCK_BYTE shows as protect=full ahead of the named settings.
    EXPECT_NE(options.out.find(std::string("settings: protect=full ") + szNamed + "\n"),
              std::string::npos)
        << options.out;
    // The flash's erase carries the project's options into the chip; info below reads them back
    // from the chip itself.
    ASSERT_EQ(
        Zorn("flash --sim --chip KM4013 --force --project-dir " + szProject + " " + Hex()).nExit,
        0);
    const ZornRun info = Zorn("info --sim");
    ASSERT_EQ(info.nExit, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("settings   ") + szNamed + "\n"), std::string::npos)
        << info.out;
    // The protection word is not read back from the registers, so info shows no protect= at all.
    EXPECT_EQ(info.out.find("protect="), std::string::npos) << info.out;
    const auto json = Document(Zorn("info --sim --json"));
    // In JSON the setting names turn snake_case: lvw-interrupt becomes lvw_interrupt.
    EXPECT_EQ(json["settings"]["lvw_interrupt"], "on");
    EXPECT_EQ(json["settings"]["lvw"], "10v");

    // Partial protection as the dialog shows it: KM3001 takes end sectors up to 47.
    temp.write("options/Km40ProjCfg.ini",
               "[KM40xxUIOpt]\nLOCK_ENABLE=1\nLOCK_BYTE=1\nLOCK_END_SEC=60\n");
    // LOCK_END_SEC=60 is above what KM3001 takes, so options reports end-sector=47.
    const ZornRun partial = Zorn("options --chip KM3001 --project-dir " + szProject);
    EXPECT_NE(partial.out.find("settings: protect=partial end-sector=47 "), std::string::npos)
        << partial.out;
}

TEST_F(OutputCli, ABinaryImageFlashesAsItsHexFileDoes) {
    const std::string szBin = temp.file("program.bin");
    // objcopy turns the ticker hex into a raw image; the test needs it on PATH.
    ASSERT_EQ(std::system(("objcopy -I ihex -O binary " + Hex() + " " + szBin).c_str()), 0);
    const std::string bin = TempDir::read(szBin);
    const ZornRun flash = Zorn("flash --sim --chip KM4013 --json " + szBin);
    ASSERT_EQ(flash.nExit, 0) << flash.err;
    const auto flashed = Document(flash);
    // The same program, so the same flash image and CRC; the image itself stays as it was.
    const auto verified = Document(Zorn("verify --sim --chip KM4013 --json " + Hex()));
    EXPECT_EQ(verified["matches"], true);
    // Flashing the raw image and verifying against the hex must give the same CRC, as both carry
    // the same bytes.
    EXPECT_EQ(flashed["crc"], verified["crc"]);
    EXPECT_EQ(TempDir::read(szBin), bin);
    // --format says what the name does not.
    fs::copy_file(szBin, temp.file("program.img"));
    // The .img name does not tell the format: with --format bin the verify passes, without it the
    // same file fails with exit 1.
    const ZornRun img = Zorn("verify --sim --chip KM4013 --format bin " + temp.file("program.img"));
    EXPECT_EQ(img.nExit, 0) << img.err;
    EXPECT_EQ(Zorn("verify --sim --chip KM4013 " + temp.file("program.img")).nExit, 1);

    // An image that reaches into the option block is refused, naming the address.
    std::string big(0x7FFD, '\0');
    temp.write("big.bin", big);
    const ZornRun refused = Zorn("flash --sim --chip KM4013 " + temp.file("big.bin"));
    EXPECT_EQ(refused.nExit, 1);
    EXPECT_NE(refused.err.find("data at 0x7FFC overlaps the option block"), std::string::npos)
        << refused.err;
}

TEST_F(OutputCli, ABringUpFromTheBootLoaderShowsItsProgress) {
    const std::string szFresh =
        "ZORN_SIM_STATE=" + temp.file("fresh.bin") + " ZORN_SIM_FIRMWARE=none";
    const ZornRun bringUp = Zorn("bringup --sim", szFresh);
    ASSERT_EQ(bringUp.nExit, 0) << bringUp.err;
    EXPECT_NE(bringUp.err.find("firmware: boot script step 2 (ACT_WRITE, Write firmware)\n"),
              std::string::npos)
        << bringUp.err;
    EXPECT_NE(bringUp.err.find("firmware: waiting for the emulator to restart (0 s, at most"),
              std::string::npos)
        << bringUp.err;
    // The fresh state now holds firmware, so it is removed and the quiet run starts again from the
    // boot loader; with -q none of that progress reaches stderr.
    fs::remove(temp.file("fresh.bin"));
    const ZornRun quiet = Zorn("bringup --sim -q", szFresh);
    ASSERT_EQ(quiet.nExit, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

} // namespace
