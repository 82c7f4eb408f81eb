/*
 * Checks the string class, the time class and the number parsers against tables of inputs and
 * expected results. Left and Right keep counts within the string's length, and Mid past the end is
 * empty. Format keeps text whole up to 43008 characters and cuts anything longer. Time texts use a
 * 12-hour marker with the hour shown as stored, 00 for midnight, 12 for noon and 01 for 13:00. The
 * number readers cover config text, which finds "0x" anywhere and saturates, and exact reading,
 * which must use the whole text. They also cover plain decimal and hexadecimal reading.
 */
#include "CLString.hpp"
#include "CLTime.hpp"
#include "NumberText.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct SubstringCase {
    const char* szText;
    int nCount;
    const char* szLeft;
    const char* szRight;
};

// Negative counts act as 0 and counts beyond the length act as the whole string, for empty text
// too.
TEST(CLString, LeftAndRightClampTheirCount) {
    const SubstringCase cases[] = {
        {"abc", -1, "", ""},      {"abc", 0, "", ""},       {"abc", 2, "ab", "bc"},
        {"abc", 3, "abc", "abc"}, {"abc", 7, "abc", "abc"}, {"", 2, "", ""},
    };
    for (const SubstringCase& c : cases) {
        const C_CLString text(c.szText);
        EXPECT_STREQ(text.Left(c.nCount), c.szLeft) << c.szText << " " << c.nCount;
        EXPECT_STREQ(text.Right(c.nCount), c.szRight) << c.szText << " " << c.nCount;
    }
    EXPECT_STREQ(C_CLString("abcdef").Mid(2, 3), "cde");
    EXPECT_STREQ(C_CLString("abcdef").Mid(4), "ef");
    // A start past the end gives an empty string, not an error.
    EXPECT_STREQ(C_CLString("abcdef").Mid(9, 3), "");
}

TEST(CLString, FindTrimReplaceCompare) {
    const C_CLString text("a=b=c");
    EXPECT_EQ(text.Find("="), 1);
    // The second argument is the index the search starts from, so the match at 1 is skipped.
    EXPECT_EQ(text.Find("=", 2), 3);
    EXPECT_EQ(text.Find("x"), -1);
    EXPECT_EQ(text.ReverseFind('='), 3);
    EXPECT_EQ(text.ReverseFind('x'), -1);

    C_CLString trimmed(" \t[x] \r\n");
    // Trim removes any of the listed characters from both ends.
    EXPECT_STREQ(trimmed.Trim(" \t\r\n"), "[x]");
    // TrimLeft returns the string so that TrimRight can follow in the same expression. Repeated
    // brackets are all removed.
    EXPECT_STREQ(C_CLString("[[x]]").TrimLeft('[').TrimRight(']'), "x");
    EXPECT_STREQ(C_CLString("   ").Trim(" "), "");

    C_CLString quoted("\"0x1F\"");
    EXPECT_EQ(quoted.Replace("\"", ""), 2);
    EXPECT_STREQ(quoted, "0x1F");
    C_CLString growing("aa");
    // Inserted text is not searched again, so "aa" makes exactly two replacements and the loop
    // ends.
    EXPECT_EQ(growing.Replace("a", "aa"), 2);
    EXPECT_STREQ(growing, "aaaa");

    EXPECT_EQ(C_CLString("Step").CompareNoCase("sTEP"), 0);
    EXPECT_NE(C_CLString("Step").Compare("step"), 0);
    EXPECT_LT(C_CLString("a").CompareNoCase("B"), 0);

    // Changing the copy leaves the original untouched.
    C_CLString copy(text);
    copy.Append("!");
    EXPECT_STREQ(text, "a=b=c");
    // nullptr is taken as empty text.
    copy.SetText(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
}

TEST(CLString, FormatCutsAtTheLastBuffer) {
    const struct {
        size_t nArgument;
        size_t nExpected;
    } cases[] = {
        {10, 10},       {2047, 2047},   {2048, 2048},   {2049, 2049},   {6145, 6145},
        {30721, 30721}, {43008, 43008}, {43009, 43008}, {50000, 43008},
    };
    // Lengths on both sides of 2048 and other sizes come out whole up to 43008. Anything longer is
    // cut to exactly 43008 characters.
    for (const auto& c : cases) {
        const std::string argument(c.nArgument, 'x');
        C_CLString text;
        text.Format("%s", argument.c_str());
        EXPECT_EQ(static_cast<size_t>(text.GetLength()), c.nExpected) << c.nArgument;
    }
    C_CLString text;
    // Format returns a value that compares as the formatted text, with %e giving six decimals and
    // a two-digit exponent.
    EXPECT_STREQ(text.Format("%d-%u-%e", -3, 7u, 1.5), "-3-7-1.500000e+00");
}

struct TimeCase {
    // Fields in order: year, month, day of week, day, hour, minute, second and milliseconds, as
    // the cases show.
    CLSystemTime time;
    const char* szText;
    const char* szTextMs;
};

TEST(CLTime, TextsUseATwelveHourClock) {
    // Hour 13 becomes PM 01, 0 becomes AM 00, and 12 becomes PM 12. Milliseconds have at least two
    // digits (7 gives "07") and three when needed (123).
    const TimeCase cases[] = {
        {{2021, 8, 2, 31, 13, 5, 9, 7}, "2021/08/31 PM 01:05:09", "2021/08/31 PM 01:05:09:07"},
        {{2021, 8, 2, 31, 0, 30, 0, 0}, "2021/08/31 AM 00:30:00", "2021/08/31 AM 00:30:00:00"},
        {{2021, 8, 2, 31, 12, 0, 0, 123}, "2021/08/31 PM 12:00:00", "2021/08/31 PM 12:00:00:123"},
        {{1999, 12, 5, 1, 23, 59, 59, 999}, "1999/12/01 PM 11:59:59", "1999/12/01 PM 11:59:59:999"},
        {{2000, 1, 6, 7, 11, 1, 2, 30}, "2000/01/07 AM 11:01:02", "2000/01/07 AM 11:01:02:30"},
    };
    for (const TimeCase& c : cases) {
        const C_CLTime time(c.time);
        EXPECT_STREQ(time.GetText(), c.szText);
        EXPECT_STREQ(time.GetTextMs(), c.szTextMs);
        // The getters return the stored 24-hour values, not the 12-hour text.
        EXPECT_EQ(time.GetHour(), c.time.wHour);
        EXPECT_EQ(time.GetDayOfWeek(), c.time.wDayOfWeek);
    }
}

TEST(CLTime, NowIsALocalTime) {
    const C_CLTime now = C_CLTime::Now();
    // Only range checks are possible for the current time, plus a year no earlier than 2020.
    EXPECT_GE(now.GetYear(), 2020);
    EXPECT_GE(now.GetMonth(), 1);
    EXPECT_LE(now.GetMonth(), 12);
    EXPECT_LE(now.GetDayOfWeek(), 6);
    EXPECT_LE(now.GetHour(), 23);
    EXPECT_LE(now.GetMilliseconds(), 999);
    // The text with milliseconds starts with the text without them.
    EXPECT_EQ(std::string(now.GetTextMs()).rfind(now.GetText(), 0), 0u);
}

TEST(NumberText, ConfigNumbers) {
    const struct {
        const char* szText;
        int32_t nSigned;
        uint32_t dwUnsigned;
    } cases[] = {
        {"0x1F", 31, 31},
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"10x5", 5, 5},
        {"0X10", 16, 16},
        {"a0xz", 0, 0},
        {"  42", 42, 42},
        {"-5", -5, 0xFFFFFFFBu},
        {"2147483648", INT32_MAX, 0x80000000u},
        {"99999999999", INT32_MAX, UINT32_MAX},
        {"-99999999999", INT32_MIN, UINT32_MAX},
        {"0xFFFFFFFF", INT32_MAX, UINT32_MAX},
        {"0x1FFFFFFFF", INT32_MAX, UINT32_MAX},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadConfigSigned(c.szText), c.nSigned) << c.szText;
        EXPECT_EQ(ReadConfigUnsigned(c.szText), c.dwUnsigned) << c.szText;
    }
}

TEST(NumberText, ExactConfigNumbersTakeTheWholeTextOrNothing) {
    const struct {
        const char* szText;
        bool bNumber;
        int64_t nValue;
    } cases[] = {
        {"0x1F", true, 31},
        {" 42 ", true, 42},
        {"-5", true, -5},
        {"+7", true, 7},
        {"4294967297", true, 4294967297},
        {"12abc", false, 0},
        {"abc", false, 0},
        {"10x5", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"0x-5", false, 0},
        {"+-5", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        int64_t nValue = 0;
        EXPECT_EQ(ReadConfigExact(c.szText, nValue), c.bNumber) << c.szText;
        if (c.bNumber) {
            EXPECT_EQ(nValue, c.nValue) << c.szText;
        }
    }
}

TEST(NumberText, DecimalAndHexadecimalRules) {
    // Leading blanks and a sign are taken, and reading stops at the first non-digit.
    EXPECT_EQ(ReadSigned(" -12x", 10), -12);
    EXPECT_EQ(ReadSigned("+7", 10), 7);
    EXPECT_EQ(ReadSigned("x7", 10), 0);
    EXPECT_EQ(ReadUnsigned("8000", 16), 0x8000u);
    EXPECT_EQ(ReadUnsigned("0x8000", 16), 0x8000u);
    EXPECT_EQ(ReadUnsigned("0xg", 16), 0u);
    // Hex values above INT32_MAX saturate instead of wrapping to -1.
    EXPECT_EQ(ReadSigned("FFFFFFFF", 16), INT32_MAX);
    // A null text reads as 0.
    EXPECT_EQ(ReadSigned(nullptr, 10), 0);
}

} // namespace
