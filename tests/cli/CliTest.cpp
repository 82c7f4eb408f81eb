// Runs the zorn program itself: results, messages and the files it leaves (or must not leave).

#include "Crc16.hpp"

#include "ZornProcess.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using zorn::test::RunZorn;
using zorn::test::TempDir;
using zorn::test::ZornRun;

ZornRun zorn(const TempDir& temp, const std::string& args) {
    return RunZorn(temp, "", args);
}

TEST(Cli, Hex2BinFailuresLeaveNoOutput) {
    const struct {
        const char* szName;
        std::string hex;
        std::string args;
        int nExit;
        const char* szError;
    } cases[] = {
        {"missing input", "", "hex2bin missing.hex --chip KM4013 -o out.bin", 1,
         "zorn: error: cannot open input file"},
        {"malformed record", ":0100000001FE\n:02000000AAZZ00\n",
         "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "zorn: error: line 2 of the HEX file: invalid hex digit"},
        {"wrong checksum", ":0100000001FF\n:00000001FF\n",
         "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "zorn: error: line 1 of the HEX file: checksum mismatch"},
        {"cut-off file", ":0100000001FE\r\n:0100010002FC\r\n",
         "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "zorn: error: line 3 of the HEX file: missing end-of-file record"},
        {"empty file", "\n", "hex2bin in.hex --chip KM4013 -o out.bin", 1,
         "zorn: error: the HEX file is empty"},
        {"not a HEX file", "[USBTOOL]\nDEV_NUM=1\n", "hex2bin in.hex --mode 1 -o out.bin", 1,
         "zorn: error: line 1 of the HEX file: a record must start with ':'"},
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
        if (!c.hex.empty()) {
            temp.write("in.hex", c.hex);
        }
        // Names in the arguments are files of the test's own folder.
        std::string args = c.args;
        for (const char* szName : {"missing.hex", "in.hex", "out.bin"}) {
            const size_t nAt = args.find(szName);
            if (nAt != std::string::npos) {
                args.replace(nAt, std::strlen(szName), temp.file(szName));
            }
        }
        const ZornRun run = zorn(temp, args);
        EXPECT_EQ(run.nExit, c.nExit) << c.szName << ": " << run.err;
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << c.szName << ": " << run.err;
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
    ASSERT_EQ(image.size(), 0x1800u);
    EXPECT_EQ(image.substr(0x17FC), "\xA1\xB2\xC3\xD4");
    char crc[32];
    std::snprintf(crc, sizeof crc, "CRC 0x%04X\n",
                  Crc16CcittFalse(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    EXPECT_NE(run.out.find(crc), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("6144 bytes"), std::string::npos) << run.out;

    // A failing run leaves an existing image as it was.
    temp.write("bad.hex", ":01FFFF00AA00\n");
    EXPECT_EQ(zorn(temp, "hex2bin " + temp.file("bad.hex") + " --chip KM3001 -o " + out).nExit, 1);
    EXPECT_EQ(TempDir::read(out), image);
}

TEST(Cli, BootScriptJson) {
    TempDir temp;
    const ZornRun run = zorn(temp, std::string("bootscript --json --host-dir /h ") +
                                       ZORN_SOURCE_ROOT + "/examples/conf/Zorn.conf");
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"cpu\":0,\"version_accepted\":true,\"message\":\"\",\"steps\":[", 0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("\"action\":{\"type\":7,\"name\":\"ACT_SENDCOMMAND\"},\"chip\":0,"
                           "\"disabled\":false,\"address\":0,\"length\":0,\"readback\":0,"
                           "\"command\":\"INIT_BUS\",\"code_file\":\"\","
                           "\"registers\":[[16384,1],[16388,0]]"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"code_file\":\"/h/Code/ZornFw.bin\""), std::string::npos);

    const ZornRun missing = zorn(temp, "bootscript " + temp.file("none.conf"));
    EXPECT_EQ(missing.nExit, 1);
    EXPECT_NE(missing.err.find("File is not exist."), std::string::npos) << missing.err;
}

TEST(Cli, HeaderIsWrittenOnce) {
    TempDir temp;
    const ZornRun printed = zorn(temp, "header --chip km2022");
    ASSERT_EQ(printed.nExit, 0);
    EXPECT_NE(printed.out.find(" unsigned char code SysTable[5] _at_ 0x7ffb;\n"),
              std::string::npos);

    const ZornRun written = zorn(temp, "header --chip KM3001 -o " + temp.path());
    ASSERT_EQ(written.nExit, 0) << written.err;
    const std::string header = TempDir::read(temp.file("KM3001_Sys.h"));
    EXPECT_EQ(header.substr(0, 30), "#ifndef __VL_MCU_CONFIG_H_\r\r\n#");
    temp.write("KM3001_Sys.h", "mine");
    EXPECT_EQ(zorn(temp, "header --chip KM3001 -o " + temp.path()).nExit, 0);
    EXPECT_EQ(TempDir::read(temp.file("KM3001_Sys.h")), "mine");

    EXPECT_EQ(zorn(temp, "header --chip KM1").nExit, 1);
    EXPECT_EQ(zorn(temp, "header --chip KM3001 -o " + temp.file("nowhere")).nExit, 1);
}

} // namespace
