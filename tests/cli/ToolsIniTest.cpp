#include "ToolsIni.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using zorn::cli::AddDriverLine;
using zorn::cli::RemoveDriverLine;

const std::string kLine = "BIN\\ZornLink.dll (\"ZORN Emulator\")";

TEST(ToolsIni, AddsTheLineBehindTheLastDriverAndRemovesItByteForByte) {
    const struct {
        const char* szName;
        std::string before;
        std::string after;
    } cases[] = {
        {"next number, CRLF, other sections untouched",
         "[UV2]\r\nORGANIZATION=\"x\"\r\n[C51]\r\nPATH=\"C:\\Keil_v5\\C51\\\"\r\n"
         "TDRV0=BIN\\MON51.DLL (\"Keil Monitor-51 Driver\")\r\nTDRV7=BIN\\X.DLL (\"X\")\r\n"
         "RTOS0=Dummy.DLL\r\n\r\n[ARM]\r\nTDRV0=BIN\\A.DLL\r\n",
         "[UV2]\r\nORGANIZATION=\"x\"\r\n[C51]\r\nPATH=\"C:\\Keil_v5\\C51\\\"\r\n"
         "TDRV0=BIN\\MON51.DLL (\"Keil Monitor-51 Driver\")\r\nTDRV7=BIN\\X.DLL (\"X\")\r\n"
         "TDRV8=" +
             kLine + "\r\nRTOS0=Dummy.DLL\r\n\r\n[ARM]\r\nTDRV0=BIN\\A.DLL\r\n"},
        {"no driver yet, LF, behind the last entry", "[c51]\nPATH=C:\\C51\n\n[A51]\nX=1\n",
         "[c51]\nPATH=C:\\C51\nTDRV0=" + kLine + "\n\n[A51]\nX=1\n"},
        {"last line of the file without a line end", "[C51]\r\nTDRV2=BIN\\Y.DLL",
         "[C51]\r\nTDRV2=BIN\\Y.DLL\r\nTDRV3=" + kLine},
        {"empty section at the end", "[C51]\r\n", "[C51]\r\nTDRV0=" + kLine + "\r\n"},
        {"a UTF-8 byte order mark stays in front", "\xEF\xBB\xBF[C51]\r\nTDRV1=BIN\\Y.DLL\r\n",
         "\xEF\xBB\xBF[C51]\r\nTDRV1=BIN\\Y.DLL\r\nTDRV2=" + kLine + "\r\n"},
        {"lines that end in CR alone", "[UV2]\rX=1\r[C51]\rTDRV0=BIN\\Y.DLL\r[A51]\r",
         "[UV2]\rX=1\r[C51]\rTDRV0=BIN\\Y.DLL\rTDRV1=" + kLine + "\r[A51]\r"},
    };
    for (const auto& c : cases) {
        const auto added = AddDriverLine(c.before);
        ASSERT_TRUE(added.bOk) << c.szName;
        EXPECT_TRUE(added.bChanged) << c.szName;
        EXPECT_EQ(added.text, c.after) << c.szName;
        // Adding again changes nothing; removing restores the original bytes.
        const auto again = AddDriverLine(added.text);
        EXPECT_FALSE(again.bChanged) << c.szName;
        EXPECT_EQ(again.szLine, added.szLine) << c.szName;
        const auto removed = RemoveDriverLine(added.text, added.szLine);
        EXPECT_TRUE(removed.bChanged) << c.szName;
        EXPECT_EQ(removed.text, c.before) << c.szName;
    }
}

TEST(ToolsIni, LeavesFilesAloneThatItCannotOrNeedNotChange) {
    const std::string handMade = "[C51]\nTDRV4=BIN\\zornlink.dll (\"mine\")\n";
    const auto present = AddDriverLine(handMade);
    EXPECT_TRUE(present.bOk);
    EXPECT_FALSE(present.bChanged);
    EXPECT_EQ(present.text, handMade);

    const auto noC51 = AddDriverLine("[UV2]\nX=1\n[ARM]\nTDRV0=BIN\\Z.DLL\n");
    EXPECT_FALSE(noC51.bOk);
    EXPECT_NE(noC51.szError.find("[C51]"), std::string::npos);
    // Text no 8-bit reader can take is named for what it is.
    const std::string utf16("\xFF\xFE[\0C\0\x35\0\x31\0]\0", 12);
    EXPECT_NE(AddDriverLine(utf16).szError.find("UTF-16"), std::string::npos);
    EXPECT_NE(AddDriverLine(std::string("[C5\0\0", 5)).szError.find("NUL"), std::string::npos);

    // Uninstall touches only the exact line it added, and only inside [C51].
    const std::string other = "[ARM]\nTDRV0=" + kLine + "\n[C51]\nTDRV0=" + kLine + " \n";
    const auto removed = RemoveDriverLine(other, "TDRV1=" + kLine);
    EXPECT_FALSE(removed.bChanged);
    EXPECT_EQ(removed.text, other);
    EXPECT_EQ(RemoveDriverLine(other, "TDRV0=" + kLine).text,
              "[ARM]\nTDRV0=" + kLine + "\n[C51]\n");
}

} // namespace
