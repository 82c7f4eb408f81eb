/*
 * Tests AddDriverLine and RemoveDriverLine, which edit the text of a tool INI file. Adding puts a
 * TDRVn line for the driver behind the last TDRV line of [C51], or behind its last entry when it
 * has none. n is one past the highest number read, and the file's line ends, byte order mark and
 * other sections are kept. Removing restores the earlier bytes. Each call returns bOk, bChanged,
 * the new text, the line it handled and an error message. A missing [C51] section, UTF-16 or NUL
 * bytes, or a number with no successor in range is refused.
 */
#include "ToolsIni.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using zorn::cli::AddDriverLine;
using zorn::cli::RemoveDriverLine;

// The driver value that follows "TDRVn=" in every line these tests add or look for.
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
        // Each case adds once, adds again and then removes, which checks placement, idempotence
        // and an exact round trip.
        const auto added = AddDriverLine(c.before);
        ASSERT_TRUE(added.bOk) << c.szName;
        EXPECT_TRUE(added.bChanged) << c.szName;
        EXPECT_EQ(added.text, c.after) << c.szName;
        // Adding again changes nothing; removing restores the original bytes.
        const auto again = AddDriverLine(added.text);
        // The second add finds the line and reports it in szLine without changing anything.
        EXPECT_FALSE(again.bChanged) << c.szName;
        EXPECT_EQ(again.szLine, added.szLine) << c.szName;
        // Removing with the line the first add reported must give back the exact input, including
        // a last line with no line end.
        const auto removed = RemoveDriverLine(added.text, added.szLine);
        EXPECT_TRUE(removed.bChanged) << c.szName;
        EXPECT_EQ(removed.text, c.before) << c.szName;
    }
}

TEST(ToolsIni, LeavesFilesAloneThatItCannotOrNeedNotChange) {
    const std::string handMade = "[C51]\nTDRV4=BIN\\zornlink.dll (\"mine\")\n";
    // A line whose value differs only in case and description counts as already present, so
    // nothing is added and the text is returned as given.
    const auto present = AddDriverLine(handMade);
    EXPECT_TRUE(present.bOk);
    EXPECT_FALSE(present.bChanged);
    EXPECT_EQ(present.text, handMade);

    // Without a [C51] section nothing is added, and the error names the section.
    const auto noC51 = AddDriverLine("[UV2]\nX=1\n[ARM]\nTDRV0=BIN\\Z.DLL\n");
    EXPECT_FALSE(noC51.bOk);
    EXPECT_NE(noC51.szError.find("[C51]"), std::string::npos);
    // Text no 8-bit reader can take is named for what it is.
    const std::string utf16("\xFF\xFE[\0C\0\x35\0\x31\0]\0", 12);
    EXPECT_NE(AddDriverLine(utf16).szError.find("UTF-16"), std::string::npos);
    EXPECT_NE(AddDriverLine(std::string("[C5\0\0", 5)).szError.find("NUL"), std::string::npos);

    // Uninstall finds the driver's line by its value, whatever the user renumbered it to, and
    // only inside [C51].
    const std::string other = "[ARM]\nTDRV0=" + kLine + "\n[C51]\nTDRV0=" + kLine + " \n";
    const auto renumbered = RemoveDriverLine(other, "TDRV1=" + kLine);
    EXPECT_TRUE(renumbered.bChanged);
    EXPECT_EQ(renumbered.szLine, "TDRV0=" + kLine);
    EXPECT_EQ(renumbered.text, "[ARM]\nTDRV0=" + kLine + "\n[C51]\n");
    // XTDRV1 is not a TDRV key, so its line stays although its value matches.
    const std::string notOurs = "[C51]\nTDRV0=BIN\\Other.dll\nXTDRV1=" + kLine + "\n";
    EXPECT_FALSE(RemoveDriverLine(notOurs, "TDRV1=" + kLine).bChanged);
}

// Driver numbers are read with bounds: one whose successor would not be a number refuses the
// install instead of wrapping around.
TEST(ToolsIni, DriverNumbersHaveBounds) {
    const struct {
        const char* szText;
        bool bOk;
        const char* szLine;
    } cases[] = {
        {"[C51]\nTDRV9223372036854775807=BIN\\A.DLL\n", false, ""},
        {"[C51]\nTDRV99999999999999999999999=BIN\\A.DLL\n", false, ""},
        {"[C51]\nTDRV1000000=BIN\\A.DLL\n", false, ""},
        {"[C51]\nTDRV999998=BIN\\A.DLL\n", true, "TDRV999999="},
        {"[C51]\nTDRV-5=BIN\\A.DLL\nTDRV+2=X\nTDRV3=Y\n", true, "TDRV4="},
    };
    for (const auto& c : cases) {
        const auto added = AddDriverLine(c.szText);
        EXPECT_EQ(added.bOk, c.bOk) << c.szText << added.szError;
        if (!c.bOk) {
            // A refused add says "out of range" and returns the input text unchanged.
            EXPECT_NE(added.szError.find("out of range"), std::string::npos) << added.szError;
            EXPECT_EQ(added.text, c.szText);
        } else {
            EXPECT_EQ(added.szLine, c.szLine + kLine) << c.szText;
        }
    }
}

} // namespace
