// Runs the zorn program itself: results, messages and the files it leaves (or must not leave).

#include "Crc16.hpp"

#include "ZornProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

using zorn::test::RunZorn;
using zorn::test::TempDir;
using zorn::test::ZornRun;

// Runs zorn with an empty command prefix, so only the environment the test itself runs in applies.
ZornRun zorn(const TempDir& temp, const std::string& args) {
    return RunZorn(temp, "", args);
}

// Exit 1 is expected for bad input data and 2 for bad usage, and each szError only has to appear
// somewhere in stderr. In "wrong checksum", the record bytes 01 00 00 00 01 sum to 02, so the
// checksum would be FE, not FF. The oversized case also shows a lower-case chip name being
// accepted, since it fails on the address.
TEST(Cli, Hex2BinFailuresLeaveNoOutput) {
    const struct {
        const char* szName;
        std::string hex;
        std::string args;
        int nExit;
        const char* szError;
    } cases[] = {
        {"missing input", "", "hex2bin missing.hex --chip KM4013 -o out.bin", 1,
         "missing.hex: No such file or directory"},
        {"malformed record", ":0100000001FE\n:02000000AAZZ00\n",
         "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "in.hex: line 2 of the HEX file: invalid hex digit"},
        {"wrong checksum", ":0100000001FF\n:00000001FF\n",
         "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "in.hex: line 1 of the HEX file: checksum mismatch"},
        {"cut-off file", ":0100000001FE\r\n:0100010002FC\r\n",
         "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "in.hex: line 3 of the HEX file: missing end-of-file record"},
        {"empty file", "\n", "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "in.hex: the HEX file is empty"},
        {"not a HEX file", "[USBTOOL]\nDEV_NUM=1\n", "hex2bin in.hex --mode 1 -o out.bin", 1,
         "in.hex: line 1 of the HEX file: a record must start with ':'"},
        {"unknown chip", ":0100000001FE\n", "hex2bin in.hex --chip KM9 -o out.bin", 1,
         "unknown chip 'KM9'"},
        {"program larger than the chip", ":01800000AAD5\n:00000001FF\n",
         "hex2bin in.hex --chip km4013 -o out.bin", 1, "address 0x8000"},
        {"segment record", ":020000021000EC\n", "hex2bin in.hex --mode 1 -o out.bin", 1, "segment"},
        {"bad option bytes", ":0100000001FE\n",
         "hex2bin in.hex --chip KM4013 --option-bytes 12 -o out.bin", 1, "eight hex digits"},
        {"neither chip nor mode", ":0100000001FE\n", "hex2bin in.hex -o out.bin", 2,
         "--chip or --mode"},
        {"unsupported mode", ":0100000001FE\n", "hex2bin in.hex --mode 3 -o out.bin", 2, "3"},
    };
    for (const auto& c : cases) {
        TempDir temp;
        // An empty hex text writes nothing, so "missing.hex" really does not exist.
        if (!c.hex.empty()) {
            temp.write("in.hex", c.hex);
        }
        // Names in the arguments are files of the test's own folder.
        std::string args = c.args;
        // Only the first occurrence of each name is replaced; that is enough because every case
        // names each file at most once.
        for (const char* szName : {"missing.hex", "in.hex", "out.bin"}) {
            const size_t nAt = args.find(szName);
            if (nAt != std::string::npos) {
                args.replace(nAt, std::strlen(szName), temp.file(szName));
            }
        }
        const ZornRun run = zorn(temp, args);
        EXPECT_EQ(run.nExit, c.nExit) << c.szName << ": " << run.err;
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << c.szName << ": " << run.err;
        // No failure may leave even a partial output file behind.
        EXPECT_FALSE(std::filesystem::exists(temp.file("out.bin"))) << c.szName;
    }
}

TEST(Cli, Hex2BinWritesTheImageAndItsCrc) {
    TempDir temp;
    const std::string out = temp.file("blinky.bin");
    const ZornRun run = zorn(temp, std::string("hex2bin ") + ZORN_BLINKY_HEX +
                                       " --chip KM3001 --option-bytes " + "A1B2C3D4 -o " + out);
    ASSERT_EQ(run.nExit, 0) << run.err;
    const std::string image = TempDir::read(out);
    // A KM3001 image is 0x1800 = 6144 bytes, and the four option bytes fill its last four, 0x17FC
    // to 0x17FF. The printed CRC must equal Crc16CcittFalse over the whole image, as four
    // upper-case hex digits.
    ASSERT_EQ(image.size(), 0x1800u);
    EXPECT_EQ(image.substr(0x17FC), "\xA1\xB2\xC3\xD4");
    char crc[32];
    std::snprintf(crc, sizeof crc, "CRC 0x%04X\n",
                  Crc16CcittFalse(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    EXPECT_NE(run.out.find(crc), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("6144 bytes"), std::string::npos) << run.out;

    // A failing run leaves an existing image as it was.
    temp.write("bad.hex", ":01FFFF00AA00\n");
    // A one-byte record at address 0xFFFF cannot go into a 0x1800-byte image. The run must exit 1
    // and leave the earlier output byte for byte as it was.
    EXPECT_EQ(zorn(temp, "hex2bin " + temp.file("bad.hex") + " --chip KM3001 -o " + out).nExit, 1);
    EXPECT_EQ(TempDir::read(out), image);
}

TEST(Cli, BootScriptJson) {
    TempDir temp;
    const ZornRun run = zorn(temp, std::string("bootscript --json --host-dir /h ") +
                                       ZORN_SOURCE_ROOT + "/examples/conf/Zorn.conf");
    ASSERT_EQ(run.nExit, 0) << run.err;
    // rfind(..., 0) == 0 is a starts-with test: the JSON must begin with exactly this header, keys
    // in this order.
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"ok\":true,\"cpu\":0,\"version_accepted\":true,"
                            "\"message\":\"\",\"steps\":[",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("\"action\":{\"type\":1,\"name\":\"ACT_WRITE\"},\"chip\":14,"
                           "\"disabled\":false,\"address\":0,\"length\":0,\"readback\":0,"
                           "\"command\":\"\",\"code_file\":\"\","
                           "\"registers\":[[16384,1],[16388,0]]"),
              std::string::npos)
        << run.out;
    // --host-dir /h becomes the root of the code file path, so the file is looked for under
    // /h/Code.
    EXPECT_NE(run.out.find("\"code_file\":\"/h/Code/ZornFw.bin\""), std::string::npos);

    // A script that does not exist is a data error, exit 1, reported with the program's own
    // message text.
    const ZornRun missing = zorn(temp, "bootscript " + temp.file("none.conf"));
    EXPECT_EQ(missing.nExit, 1);
    EXPECT_NE(missing.err.find("File is not exist."), std::string::npos) << missing.err;
}

TEST(Cli, TheChipComesFromZornChipWhenTheCommandLineNamesNone) {
    TempDir temp;
    // The reference output comes from naming the chip on the command line, so the cases compare
    // only against what zorn itself prints.
    const std::string szExpected = zorn(temp, "header --chip KM3001").out;
    const struct {
        const char* szPrefix;
        const char* szArgs;
        int nExit;
        std::string out;
    } kCases[] = {
        {"ZORN_CHIP=KM3001", "header", 0, szExpected},
        {"ZORN_CHIP=KM4013", "header --chip KM3001", 0, szExpected}, // the command line wins
        {"env -u ZORN_CHIP", "header", 1, ""},                       // "which chip?"
    };
    // szPrefix either sets ZORN_CHIP or removes it with env -u, so a value inherited from the
    // test's environment cannot leak in. With no chip anywhere, exit 1 and empty stdout are
    // expected.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.szPrefix) + " zorn " + c.szArgs);
        const ZornRun run = RunZorn(temp, c.szPrefix, c.szArgs);
        EXPECT_EQ(run.nExit, c.nExit) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(Cli, HeaderIsWrittenOnce) {
    TempDir temp;
    // Without -o the header goes to stdout; the chip name is accepted in lower case.
    const ZornRun printed = zorn(temp, "header --chip km2022");
    ASSERT_EQ(printed.nExit, 0);
    EXPECT_NE(printed.out.find(" unsigned char code SysTable[5] _at_ 0x7ffb;\n"),
              std::string::npos);

    const ZornRun written = zorn(temp, "header --chip KM3001 -o " + temp.path());
    ASSERT_EQ(written.nExit, 0) << written.err;
    // With -o naming a folder, the file is <CHIP>_Sys.h inside it. Its first 30 bytes are compared
    // literally, including the \r\r\n line end.
    const std::string header = TempDir::read(temp.file("KM3001_Sys.h"));
    EXPECT_EQ(header.substr(0, 30), "#ifndef __VL_MCU_CONFIG_H_\r\r\n#");
    // An existing header is kept as it is, and that still counts as success.
    temp.write("KM3001_Sys.h", "mine");
    EXPECT_EQ(zorn(temp, "header --chip KM3001 -o " + temp.path()).nExit, 0);
    EXPECT_EQ(TempDir::read(temp.file("KM3001_Sys.h")), "mine");

    // An unknown chip and an -o path that does not exist both fail with exit 1.
    EXPECT_EQ(zorn(temp, "header --chip KM1").nExit, 1);
    EXPECT_EQ(zorn(temp, "header --chip KM3001 -o " + temp.file("nowhere")).nExit, 1);
}

// Needs sdcc on the PATH. The header must compile as C for -mmcs51, and sdcc's output is saved so
// a failure shows it.
TEST(Cli, SdccHeaderCompilesWithSdcc) {
    TempDir temp;
    const ZornRun written = zorn(temp, "header --sdcc --chip KM4013 -o " + temp.path());
    ASSERT_EQ(written.nExit, 0) << written.err;
    const std::string header = TempDir::read(temp.file("KM4013_Sys.h"));
    EXPECT_NE(header.find("__code __at(0x7ffb) unsigned char SysTable[5];\n"), std::string::npos)
        << header;
    EXPECT_NE(header.find("--code-size 0x7ffb"), std::string::npos) << header;
    temp.write("main.c", "#include \"KM4013_Sys.h\"\nvoid main(void) { (void)SysTable[0]; }\n");
    const std::string command = "cd " + temp.path() + " && sdcc -mmcs51 -c main.c >sdcc.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << TempDir::read(temp.file("sdcc.txt"));
}

// prog.bin holds the same text as prog.hex, and both must come through every attempt unchanged.
TEST(Cli, Hex2BinRefusesToOverwriteItsInput) {
    TempDir temp;
    const std::string szHex = ":0100000001FE\n:00000001FF\n";
    const std::string szIn = temp.write("prog.hex", szHex);
    const std::string szBin = temp.write("prog.bin", szHex);
    std::filesystem::create_hard_link(szIn, temp.file("hard.bin"));
    std::filesystem::create_symlink(szIn, temp.file("soft.bin"));
    // The cases are: output equal to the input; prog.bin with no -o, which must also be refused as
    // the input itself; a hard link and a symlink to the input as output; a symlink as input with
    // its target as output; and the input reached through a "/./" path.
    for (const std::string& szArgs :
         {szIn + " -o " + szIn, szBin, szIn + " -o " + temp.file("hard.bin"),
          szIn + " -o " + temp.file("soft.bin"), temp.file("soft.bin") + " -o " + szIn,
          szIn + " -o " + temp.path() + "/./prog.hex"}) {
        const ZornRun run = zorn(temp, "hex2bin --mode 1 " + szArgs);
        EXPECT_EQ(run.nExit, 1) << szArgs;
        EXPECT_NE(run.err.find("is the input file itself"), std::string::npos) << run.err;
        EXPECT_EQ(TempDir::read(szIn), szHex) << szArgs;
        EXPECT_EQ(TempDir::read(szBin), szHex) << szArgs;
    }
}

TEST(Cli, Hex2BinFollowsALinkAndWritesADeviceInPlace) {
    TempDir temp;
    const std::string szIn = temp.write("prog.hex", ":0100000001FE\n:00000001FF\n");
    const std::string szImage = temp.write("image.bin", "old");
    std::filesystem::create_symlink(szImage, temp.file("link.bin"));
    // Mode 5 output is 0x1800 bytes. Writing through a symlink must keep the link and fill its
    // target.
    ASSERT_EQ(zorn(temp, "hex2bin --mode 5 " + szIn + " -o " + temp.file("link.bin")).nExit, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(temp.file("link.bin")));
    EXPECT_EQ(TempDir::read(szImage).size(), 0x1800u);

    // A device cannot be replaced by a file: it takes the bytes, or the write fails.
    const ZornRun full = zorn(temp, "hex2bin --mode 5 " + szIn + " -o /dev/full");
    EXPECT_EQ(full.nExit, 1);
    EXPECT_NE(full.err.find("cannot write output file /dev/full: No space left on device"),
              std::string::npos)
        << full.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    // /dev/null takes any bytes, so the same write succeeds.
    EXPECT_EQ(zorn(temp, "hex2bin --mode 5 " + szIn + " -o /dev/null").nExit, 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(Cli, OutputThatCannotBeWrittenIsAFailure) {
    TempDir temp;
    const std::string szIn = temp.write("prog.hex", ":0100000001FE\n:00000001FF\n");
    // Every command here writes to stdout, which is /dev/full. Each must notice the failed write,
    // exit 1 and print exactly the one error line, whether its output is help, a header, JSON,
    // simulator output or a summary after writing a file.
    for (const std::string& szArgs :
         {std::string("--help"), std::string("hex2bin --help"), std::string("header --chip KM3001"),
          "hex2bin --mode 1 " + szIn + " -o " + temp.file("out.bin"),
          std::string("bootscript --json ") + ZORN_SOURCE_ROOT + "/examples/conf/Zorn.conf",
          std::string("sim exec ") + ZORN_BLINKY_HEX + " --max-instructions 10"}) {
        // stdin comes from /dev/null so no command can wait for input.
        const std::string szCommand = std::string(ZORN_BIN) + " " + szArgs + " >/dev/full 2>" +
                                      temp.file("err.txt") + " </dev/null";
        const int nStatus = std::system(szCommand.c_str());
        // A run ended by a signal yields -1 here, so only a normal exit with status 1 passes.
        EXPECT_EQ(WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1, 1) << szArgs;
        EXPECT_EQ(TempDir::read(temp.file("err.txt")),
                  "zorn: error: cannot write the output: No space left on device\n")
            << szArgs;
    }
}

TEST(Cli, SimExecRefusesNumbersAndAddressesOutsideItsMemory) {
    TempDir temp;
    const std::string szBlinky = ZORN_BLINKY_HEX;
    // The 04 record sets the upper address half to 0xFFFF, so a byte at 0xFFFF lands at
    // 0xFFFFFFFF. 0x20 bytes at 0xFFF0 span 0xFFFFFFF0 to 0xFFFFFFF0 + 0x1F = 0x10000000F, and the
    // message shows that end without wrapping to 32 bits. --xram values past 64 bits or starting
    // at 0x10000 are refused, and so are counts of -1 or 2^64.
    const struct {
        std::string szArgs;
        const char* szError;
    } cases[] = {
        {"sim exec " + temp.write("wrap.hex", ":02000004FFFFFC\n:01FFFF000100\n:00000001FF\n"),
         "line 2: address 0xFFFFFFFF-0xFFFFFFFF is outside code memory"},
        {"sim exec " +
             temp.write(
                 "wrap2.hex",
                 ":02000004FFFFFC\n"
                 ":20FFF0000000000000000000000000000000000000000000000000000000000000000000F1\n"
                 ":00000001FF\n"),
         "line 2: address 0xFFFFFFF0-0x10000000F is outside code memory"},
        {"sim exec " + szBlinky + " --xram 0xFFFFFFFFFFFFFFFF:1", "must be START:LEN"},
        {"sim exec " + szBlinky + " --xram 1:0xFFFFFFFFFFFFFFFF", "must be START:LEN"},
        {"sim exec " + szBlinky + " --xram 0x10000:1", "must be START:LEN"},
        {"sim exec " + szBlinky + " --max-instructions -1", "--max-instructions '-1'"},
        {"sim exec " + szBlinky + " --max-instructions 18446744073709551616", "is not a count"},
    };
    for (const auto& c : cases) {
        const ZornRun run = zorn(temp, c.szArgs);
        EXPECT_EQ(run.nExit, 1) << c.szArgs;
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << c.szArgs << ": " << run.err;
    }
    // The limits themselves still pass: xram at 0xFFFF with length 1, and a count given in hex as
    // 0x10, which the JSON reports as 16 instructions.
    const ZornRun edge =
        zorn(temp, "sim exec " + szBlinky + " --xram 0xFFFF:1 --max-instructions 0x10 --json");
    EXPECT_EQ(edge.nExit, 0) << edge.err;
    EXPECT_NE(edge.out.find("\"instructions\":16,"), std::string::npos) << edge.out;
}

TEST(Cli, BootScriptJsonStaysValidForTextInAnotherEncoding) {
    TempDir temp;
    // Comments and names in the ANSI code page (GBK here), as a Chinese Windows writes them.
    const std::string szScript = temp.write("Zorn.conf", "[CPU]\r\nCPU = KM40XX\r\n"
                                                         "[Version]\r\nVersion = 1.0\r\n"
                                                         "[Step 1]\r\nActionType = 1\r\n"
                                                         "ActionAlias = \xB9\xCC\xBC\xFE\r\n"
                                                         "Address = 0\r\n"
                                                         "CodeFile = \xD6\xD0.bin\r\n");
    // The conf bytes are not valid UTF-8, yet the JSON must stay pure ASCII, with each of the two
    // bytes before ".bin" turned into an escaped U+FFFD.
    const ZornRun run = zorn(temp, "bootscript --json --host-dir /h " + szScript);
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_NE(run.out.find("\"code_file\":\"/h/Code/\\ufffd\\ufffd.bin\""), std::string::npos)
        << run.out;
    for (const unsigned char ch : run.out) {
        EXPECT_LT(ch, 0x80) << run.out;
    }
}

TEST(Cli, BashCompletionOffersTheCommandTable) {
    TempDir temp;
    const ZornRun script = zorn(temp, "completion bash");
    ASSERT_EQ(script.nExit, 0) << script.err;
    // The generated bash script is sourced in a child bash that fills COMP_WORDS and COMP_CWORD
    // and then calls _zorn. COMPREPLY is printed one entry per line and sorted, so the order of
    // offers does not matter.
    temp.write("zorn.bash", script.out);
    const struct {
        const char* szWords; // what was typed, the last word being completed
        const char* szOffered;
    } cases[] = {
        {"zorn fl", "flash\n"},
        {"zorn sim lo", "load\n"},
        {"zorn flash --chip KM4013 --co", "--conf\n"},
        {"zorn sim load --ch", "--chip\n"},
        {"zorn completion ", "--help\n--probe\n--quiet\n--sim\n--verbose\n-h\n-q\n-v\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWords);
        // A trailing space means a new, empty word is being completed, so '' is appended as the
        // last element. COMP_CWORD always points at the last element.
        temp.write("complete.sh", std::string("source ") + temp.file("zorn.bash") +
                                      "\nCOMP_WORDS=(" + c.szWords +
                                      (std::string(c.szWords).back() == ' ' ? "''" : "") +
                                      ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_zorn\n"
                                      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
        const std::string command =
            "bash " + temp.file("complete.sh") + " >" + temp.file("offered.txt");
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(TempDir::read(temp.file("offered.txt")), c.szOffered);
    }
    // The other shells are only checked for exit 0 and for naming the flash command. An
    // unsupported shell is a usage error, exit 2.
    for (const char* szShell : {"zsh", "fish", "powershell"}) {
        const ZornRun other = zorn(temp, std::string("completion ") + szShell);
        EXPECT_EQ(other.nExit, 0) << other.err;
        EXPECT_NE(other.out.find("flash"), std::string::npos) << szShell;
    }
    EXPECT_EQ(zorn(temp, "completion tcsh").nExit, 2);
}

TEST(Cli, UsageErrorsCarryThePrefixAndTheNearestCommand) {
    TempDir temp;
    const struct {
        const char* szArgs;
        const char* szHint; // "" for none
    } cases[] = {
        {"flsh x.hex", "zorn: did you mean 'zorn flash'?\n"},
        {"sim lod x.hex", "zorn: did you mean 'zorn sim load'?\n"},
        {"xyzzy", ""},
        {"read code", ""},
    };
    // Every usage error exits 2 with the "zorn: error: " prefix, and "did you mean" must appear
    // exactly when a hint is expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szArgs);
        const ZornRun run = zorn(temp, c.szArgs);
        EXPECT_EQ(run.nExit, 2);
        EXPECT_EQ(run.err.rfind("zorn: error: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("did you mean") != std::string::npos, *c.szHint != '\0') << run.err;
        // For an empty szHint find returns 0, so this check only has force in the cases that
        // expect a hint.
        EXPECT_NE(run.err.find(c.szHint), std::string::npos) << run.err;
    }
}

TEST(Cli, FailuresAnswerJsonWithJson) {
    TempDir temp;
    // With --json, every failure, including a mistyped command, must print a single line of JSON
    // on stdout starting with schema 1 and ok false, and nothing more.
    for (const char* szArgs :
         {"flash none.hex --chip KM4013 --json", "read nowhere 0 1 --json", "flsh --json"}) {
        SCOPED_TRACE(szArgs);
        const ZornRun run = zorn(temp, szArgs);
        EXPECT_NE(run.nExit, 0);
        EXPECT_EQ(run.out.rfind("{\"schema\":1,\"ok\":false,\"error\":\"", 0), 0u) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
}

} // namespace
