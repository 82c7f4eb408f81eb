/*
 * Checks that ParseOptionString reads the -S, -B and -O switches out of a driver option string,
 * and that FormatOptionString writes text that parses back to the same settings.
 */
#include "OptionString.hpp"

#include <gtest/gtest.h>

namespace {

using zorn::debugger::DriverSettings;

TEST(OptionString, Parse) {
    const struct {
        const char* szText;
        int32_t nOptS;
        int32_t nOptB;
        uint32_t dwOptFlags;
    } cases[] = {
        {"", 1, 115200, 0x700},
        {"-O0", 1, 115200, 0},
        {"-S2 -B9600 -O1799", 2, 9600, 1799},
        {"-X5 -Q -s4 -S7", 7, 115200, 0x700},
        {"-Sabc -B -O", 1, 115200, 0x700},
        {"-S 5", 1, 115200, 0x700},
        {"-B99999999999", 1, 115200, 0x700},
        {"-S-3", -3, 115200, 0x700},
        {"-O-1", 1, 115200, 0xFFFFFFFF},
        {"junk-O12junk", 1, 115200, 12},
        {"-O1792 -O0", 1, 115200, 0},
        {"--S4", 4, 115200, 0x700},
        {"-", 1, 115200, 0x700},
    };
    for (const auto& c : cases) {
        DriverSettings settings;
        // The 99s show that every field is reset to its default when the text lacks or garbles a
        // switch, rather than left as it was.
        settings.nOptS = 99;
        settings.nOptB = 99;
        settings.dwOptFlags = 99;
        zorn::debugger::ParseOptionString(c.szText, settings);
        EXPECT_EQ(settings.nOptS, c.nOptS) << c.szText;
        EXPECT_EQ(settings.nOptB, c.nOptB) << c.szText;
        EXPECT_EQ(settings.dwOptFlags, c.dwOptFlags) << c.szText;
    }
}

TEST(OptionString, FormatReadsBack) {
    DriverSettings settings;
    EXPECT_EQ(zorn::debugger::FormatOptionString(settings), "-S1 -B115200 -O1792");
    settings = {-2, 9600, 0xFFFFFFFF};
    const std::string szText = zorn::debugger::FormatOptionString(settings);
    // The -O value is a 32-bit word printed signed, so 0xFFFFFFFF is written as -1 and "-O-1"
    // reads back as 0xFFFFFFFF.
    EXPECT_EQ(szText, "-S-2 -B9600 -O-1");
    DriverSettings parsed;
    zorn::debugger::ParseOptionString(szText, parsed);
    EXPECT_EQ(parsed, settings);
}

} // namespace
