/*
 * Tests C_CLIniFile on files in a temporary folder. It covers what Load accepts as sections and
 * entries, and how Save rewrites only the changed lines while keeping every other byte. It also
 * covers how non-INI or unwritable targets are refused and how lookups, number parsing and edits
 * behave. Most cases load text through loaded() and compare SaveText or the saved file with the
 * expected bytes. modelOf flattens what the reader understood into one section or entry per line.
 */
#include "IniFile.hpp"

#include "../support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using zorn::test::TempDir;

// Writes the text as test.ini, loads it and returns the document by value. A failed load is
// reported with GetLastError, but the document is still returned.
C_CLIniFile loaded(const TempDir& temp, const std::string& text) {
    C_CLIniFile ini(temp.write("test.ini", text).c_str());
    EXPECT_TRUE(ini.Load()) << ini.GetLastError();
    return ini;
}

// One input text and the flattened model the reader should make of it.
struct GrammarCase {
    const char* szName;
    std::string input;
    const char* szModel;
};

// The sections and entries the reader found, one "[section]" or "key=value" per line.
std::string modelOf(const C_CLIniFile& ini) {
    std::string text;
    for (const C_CLString& section : ini.GetSectionNames()) {
        text += "[" + section.Str() + "]\n";
        // Keys come in the order the section keeps them; a repeated key keeps its first place.
        for (const C_CLString& key : *ini.GetSectionKeys(section)) {
            text += key.Str() + "=" + ini.GetString(section, key, "") + "\n";
        }
    }
    return text;
}

// What the reader understands of a file; a save without changes writes the file back unchanged.
TEST(IniFile, GrammarAndUnchangedSave) {
    // Each input is also the expected output of an unchanged save. Ignored lines, comments and
    // text after a NUL are kept as bytes even though they are not read as entries. The NUL case
    // gives the length 12 explicitly, so the bytes after the NUL reach the file.
    const GrammarCase cases[] = {
        {"entries before the first header are ignored", "a=1\n[s]\nb=2\n", "[s]\nb=2\n"},
        {"a repeated header merges", "[s]\na = 1 \n[t]\nx=0\n[s]\nb=2\n",
         "[s]\na=1\nb=2\n[t]\nx=0\n"},
        {"a value may hold '='", "[s]\na=1=2\n", "[s]\na=1=2\n"},
        {"lines without a key are ignored", "[s]\n=x\nnothing\n a \nb=\n", "[s]\nb=\n"},
        {"a repeated key keeps its place", "[s]\na=1\nb=2\na=3\n", "[s]\na=3\nb=2\n"},
        {"blanks, tabs and CR LF are trimmed", "\t[s] \r\n\t key \t=\t v w \r\n\r\n",
         "[s]\nkey=v w\n"},
        {"doubled brackets", "[[s]]\na=1\n", "[s]\na=1\n"},
        {"spaces inside brackets", "[ s ]\na=1\n", "[ s ]\na=1\n"},
        {"comments are not entries", ";first\n[s]\na=1\n;b=2\n", "[s]\na=1\n"},
        {"a section without entries is kept", "[e]\n;kept\n[s]\na=1\n", "[e]\n[s]\na=1\n"},
        {"entries of an empty-named section are ignored", "[]\na=1\n[s]\nb=2\n", "[]\n[s]\nb=2\n"},
        {"a NUL ends what a line says", std::string("[s]\na=1\0b=2\n", 12), "[s]\na=1\n"},
        {"a file without a final line end", "[s]\na=1", "[s]\na=1\n"},
        {"an empty file", "", ""},
        {"a long line is one line", "[s]\nk=" + std::string(4998, 'v') + "\n", ""}, // checked below
    };
    for (const GrammarCase& c : cases) {
        TempDir temp;
        const C_CLIniFile ini = loaded(temp, c.input);
        EXPECT_EQ(ini.SaveText(), c.input) << c.szName;
        // Only the long-line case exceeds 5000 bytes: 4 for "[s]\n", 5000 for the line and 1 for
        // its line end make 5005. Its 4998 characters are checked directly instead of through a
        // model.
        if (c.input.size() > 5000) {
            EXPECT_EQ(std::string(ini.GetString("s", "k", "")), std::string(4998, 'v'));
            EXPECT_EQ(ini.GetKeyCount("s"), 1);
            continue;
        }
        EXPECT_EQ(modelOf(ini), c.szModel) << c.szName;
    }
}

// A save changes the entries that were set, deleted or added, and keeps every other byte.
TEST(IniFile, ASaveKeepsEveryByteItDoesNotChange) {
    // sizeof minus 1 drops only the literal's final terminator and keeps the embedded NUL.
    constexpr char kNul[] = "[s]\r\na=1\0 after\r\n";
    const std::string nul(kNul, sizeof kNul - 1);
    // Set with false only replaces an existing key, at its last occurrence; with true it may add
    // one. A changed value replaces only the value text on its line. A new key goes right after
    // the section's last entry line, before any blank lines, and a new section is appended with a
    // blank line after it.
    const struct {
        const char* szName;
        std::string input;
        std::function<void(C_CLIniFile&)> edit;
        std::string expected;
    } cases[] = {
        {"a value in place, its line's blanks and comment kept",
         "# hash\r\n[s]\r\n  a = 1   \r\n; c\r\njunk line\r\n",
         [](C_CLIniFile& ini) { ini.SetString("s", "a", "22", false); },
         "# hash\r\n[s]\r\n  a = 22   \r\n; c\r\njunk line\r\n"},
        {"an empty value", "[s]\na=\n", [](C_CLIniFile& ini) { ini.SetInt("s", "a", 5, false); },
         "[s]\na=5\n"},
        {"the last of a repeated key, in a repeated section", "[s]\na=1\n[t]\nx=0\n[s]\na=2\n",
         [](C_CLIniFile& ini) { ini.SetString("s", "a", "3", false); },
         "[s]\na=1\n[t]\nx=0\n[s]\na=3\n"},
        {"a new key behind the section's last entry", "[s]\r\na=1\r\n\r\n[t]\r\nx=0\r\n",
         [](C_CLIniFile& ini) { ini.SetString("s", "b", "2", true); },
         "[s]\r\na=1\r\nb=2\r\n\r\n[t]\r\nx=0\r\n"},
        {"a new key behind a last line without a line end", "[s]\na=1",
         [](C_CLIniFile& ini) { ini.SetString("s", "b", "2", true); }, "[s]\na=1\nb=2\n"},
        {"a new section at the end", "; only a comment\n",
         [](C_CLIniFile& ini) { ini.SetString("n", "k", "v", true); },
         "; only a comment\n[n]\nk=v\n\n"},
        {"entries under [] and text after a NUL", "[]\nx=1\n" + nul,
         [](C_CLIniFile& ini) { ini.SetString("s", "b", "2", true); }, "[]\nx=1\n" + nul + "b=2\n"},
        {"a deleted key's line goes", "[s]\na=1\n;keep\nb=2\n",
         [](C_CLIniFile& ini) { ini.DeleteKey("s", "a"); }, "[s]\n;keep\nb=2\n"},
        {"a deleted section's lines go", "[s]\na=1\n[t]\nx=0\n;t's\n[s]\nb=2\n",
         [](C_CLIniFile& ini) { ini.DeleteSection("t"); }, "[s]\na=1\n[s]\nb=2\n"},
    };
    for (const auto& c : cases) {
        TempDir temp;
        C_CLIniFile ini = loaded(temp, c.input);
        c.edit(ini);
        // LastSystemReason gives the system-level cause when a save fails.
        ASSERT_TRUE(ini.Save()) << c.szName << ": " << ini.LastSystemReason();
        EXPECT_EQ(TempDir::read(temp.file("test.ini")), c.expected) << c.szName;
    }
}

// A file that is not INI text, or not a file, is not read and never replaced.
TEST(IniFile, WhatIsNotAnIniFileIsRefusedAndKept) {
    TempDir temp;
    // The literal is split after \x7F because E and F are hex digits and would otherwise extend
    // the escape.
    constexpr char kElf[] = "\x7F"
                            "ELF\x02\x01\x01\0\0[s]\na=1\n";
    constexpr char kUtf16[] = "\xFF\xFE[\0s\0]\0";
    const std::string binary(kElf, sizeof kElf - 1);
    const std::string utf16(kUtf16, sizeof kUtf16 - 1);
    // Even after an edit, Save will not overwrite a file that Load rejected, and the file keeps
    // its bytes.
    for (const std::string& bytes : {binary, utf16}) {
        const std::string szFile = temp.write("odd.ini", bytes);
        C_CLIniFile ini(szFile.c_str());
        EXPECT_FALSE(ini.Load());
        ini.SetString("s", "a", "2", true);
        EXPECT_FALSE(ini.Save());
        // The usual text, and the reason on the next line.
        EXPECT_EQ(std::string(ini.GetLastError()),
                  "Access file failure.\n" + ini.LastSystemReason());
        EXPECT_NE(ini.LastSystemReason().find("not an INI file"), std::string::npos);
        EXPECT_EQ(TempDir::read(szFile), bytes);
    }
    // A folder with an INI name is neither loaded nor replaced.
    std::filesystem::create_directory(temp.file("folder.ini"));
    C_CLIniFile folder(temp.file("folder.ini").c_str());
    EXPECT_FALSE(folder.Load());
    folder.SetString("s", "a", "2", true);
    EXPECT_FALSE(folder.Save());
    EXPECT_TRUE(std::filesystem::is_directory(temp.file("folder.ini")));
}

// A file already in the saved form comes back byte for byte, comments and empty sections too.
TEST(IniFile, SavedFormRoundTripsByteForByte) {
    // Both files already use CR LF and put one blank line after each section, so a save must
    // reproduce them exactly.
    const std::string files[] = {
        "[s]\r\na=1\r\n;c\r\nb=2\r\n\r\n[t]\r\nx=0\r\n\r\n",
        ";lead\r\n; two\r\n[e]\r\n\r\n[s]\r\na=1\r\n;tail\r\n\r\n[empty]\r\n;only\r\n\r\n",
    };
    for (const std::string& file : files) {
        TempDir temp;
        C_CLIniFile ini = loaded(temp, file);
        ASSERT_TRUE(ini.Save());
        EXPECT_EQ(TempDir::read(temp.file("test.ini")), file);
    }
}

// Comment positions are not cut to a byte: past 256 sections and keys they stay in place.
TEST(IniFile, CommentsStayInPlaceInLargeFiles) {
    std::string text;
    // Each section and each key gets its own comment line, so every position past the 256th is
    // checked.
    for (int n = 0; n < 300; ++n) {
        text += "[s" + std::to_string(n) + "]\n;c" + std::to_string(n) +
                "\nk=" + std::to_string(n) + "\n\n";
    }
    text += "[big]\n";
    for (int n = 0; n < 300; ++n) {
        text += ";before " + std::to_string(n) + "\nk" + std::to_string(n) + "=v\n";
    }
    text += "\n";
    TempDir temp;
    const C_CLIniFile ini = loaded(temp, text);
    EXPECT_EQ(ini.SaveText(), text);
    // Every name is still found after the indexes grew.
    for (int n = 0; n < 300; ++n) {
        // FindSection returns the section's index in file order, so section s<n> is found at index
        // n.
        EXPECT_EQ(ini.FindSection(("s" + std::to_string(n)).c_str()), n);
        EXPECT_STREQ(ini.GetString("big", ("k" + std::to_string(n)).c_str(), nullptr), "v");
    }
}

TEST(IniFile, NamesCompareExactly) {
    TempDir temp;
    // Section and key names compare with case and blanks, so "s" does not find "[ s ]" and "Key"
    // is not "key".
    const C_CLIniFile ini = loaded(temp, "[ s ]\nKey=1\n[S]\nkey=2\n");
    EXPECT_EQ(ini.FindSection("s"), -1);
    EXPECT_EQ(ini.FindSection(" s "), 0);
    EXPECT_STREQ(ini.GetString("S", "key", "d"), "2");
    EXPECT_STREQ(ini.GetString("S", "Key", "d"), "d");
    const char* szDefault = "default";
    // A missing section or key returns the caller's default pointer itself.
    EXPECT_EQ(ini.GetString("missing", "key", szDefault), szDefault);
    EXPECT_EQ(ini.GetString("S", "missing", szDefault), szDefault);
}

TEST(IniFile, Numbers) {
    TempDir temp;
    // Quotes around a value are stripped before parsing, so "0x1F" gives 31. A leading decimal run
    // is read up to the first other character (12abc gives 12), text with no digits gives 0, and
    // 10x5 gives 5.
    const C_CLIniFile ini = loaded(temp, "[n]\nq=\"0x1F\"\nt=12abc\nw=abc\nx=10x5\nneg=-7\n"
                                         "d=\"2.5\"\nbig=4294967295\n");
    const struct {
        const char* szKey;
        int32_t nInt;
        uint32_t dwUInt;
    } cases[] = {
        {"q", 31, 31},
        {"t", 12, 12},
        {"w", 0, 0},
        {"x", 5, 5},
        {"neg", -7, static_cast<uint32_t>(-7)},
        {"big", INT32_MAX, UINT32_MAX},
        {"missing", -3, static_cast<uint32_t>(-3)},
    };
    for (const auto& c : cases) {
        // GetInt clamps 4294967295 to INT32_MAX while GetUInt keeps it, and a missing key returns
        // the default.
        EXPECT_EQ(ini.GetInt("n", c.szKey, -3), c.nInt) << c.szKey;
        EXPECT_EQ(ini.GetUInt("n", c.szKey, static_cast<uint32_t>(-3)), c.dwUInt) << c.szKey;
    }
    // A default above INT32_MAX comes back from GetUInt unchanged.
    EXPECT_EQ(ini.GetUInt("n", "missing", 4000000000u), 4000000000u);
    EXPECT_DOUBLE_EQ(ini.GetDouble("n", "d", "0"), 2.5);
    // GetDouble takes its default as text, with quotes stripped as in a stored value.
    EXPECT_DOUBLE_EQ(ini.GetDouble("n", "missing", "\"1.25\""), 1.25);
}

TEST(IniFile, SettersAndEditing) {
    C_CLIniFile ini;
    // With create set to false a missing section is not made, so nothing appears.
    EXPECT_FALSE(ini.SetString("s", "a", "1", false));
    EXPECT_EQ(ini.FindSection("s"), -1);
    EXPECT_TRUE(ini.SetString("s", "a", "1", true));
    EXPECT_TRUE(ini.SetInt("s", "b", -2, false) == false);
    EXPECT_TRUE(ini.SetInt("s", "b", -2, true));
    EXPECT_TRUE(ini.SetUInt("t", "c", 4000000000u, true));
    EXPECT_TRUE(ini.SetDouble("t", "d", 1.5, true));
    EXPECT_TRUE(ini.SetString("s", "a", "x", false)); // existing key: replaced either way
    // SaveText of a document built in memory uses LF line ends and a blank line after each
    // section. SetDouble stores exponent form, so 1.5 becomes 1.500000e+00.
    EXPECT_EQ(ini.SaveText(), "[s]\na=x\nb=-2\n\n[t]\nc=4000000000\nd=1.500000e+00\n\n");

    EXPECT_TRUE(ini.DeleteKey("s", "a"));
    EXPECT_FALSE(ini.DeleteKey("s", "a"));
    EXPECT_FALSE(ini.DeleteSection("u"));
    EXPECT_TRUE(ini.AddSection("u"));
    // Adding an existing section succeeds and leaves that section as it is.
    EXPECT_TRUE(ini.AddSection("u"));
    EXPECT_EQ(ini.GetKeyCount("u"), 0);
    // -1 tells an absent section apart from one with no keys.
    EXPECT_EQ(ini.GetKeyCount("v"), -1);
    EXPECT_TRUE(ini.DeleteSection("t"));
    EXPECT_EQ(ini.FindSection("u"), 1); // moved up, and found there
    EXPECT_STREQ(ini.GetString("s", "b", nullptr), "-2");
    ASSERT_NE(ini.GetSectionKeys("s"), nullptr);
    EXPECT_EQ(ini.GetSectionKeys("s")->size(), 1u);
    EXPECT_EQ(ini.GetSectionKeys("t"), nullptr);
    // Clear empties the document entirely.
    ini.Clear();
    EXPECT_EQ(ini.SaveText(), "");
}

TEST(IniFile, LoadFailuresKeepTheDocument) {
    TempDir temp;
    C_CLIniFile ini;
    ini.SetString("keep", "a", "1", true);
    // A failed Load keeps the entries already in memory, whether the file is missing or the path
    // is a folder.
    ini.SetFilePath(temp.file("missing.ini").c_str());
    EXPECT_FALSE(ini.Load());
    EXPECT_STREQ(ini.GetLastError(), "File is not exist.");
    ini.SetFilePath(temp.path().c_str());
    EXPECT_FALSE(ini.Load());
    EXPECT_EQ(std::string(ini.GetLastError()),
              "Unable to open ini file.\n" + temp.path() + ": is a folder, not a file");
    EXPECT_STREQ(ini.GetString("keep", "a", ""), "1");
}

// A file of its own making ends its lines in CR LF on every OS (a loaded file keeps its own).
TEST(IniFile, ANewFileGetsCrLfInOneStep) {
    TempDir temp;
    C_CLIniFile ini(temp.file("test.ini").c_str());
    ini.SetString("s", "a", "1", true);
    ini.SetString("s", "b", "2", true);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(TempDir::read(temp.file("test.ini")), "[s]\r\na=1\r\nb=2\r\n\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                            std::filesystem::directory_iterator()),
              1); // no temporary file left beside it
}

// The usual text, then the system's reason on a line of its own.
void expectSaveFailure(const std::string& szError) {
    // The system's reason must follow on a single line, with no further newline.
    const std::string szFirst = "Access file failure.\n";
    EXPECT_EQ(szError.substr(0, szFirst.size()), szFirst);
    EXPECT_GT(szError.size(), szFirst.size());
    EXPECT_EQ(szError.find('\n', szFirst.size()), std::string::npos) << szError;
}

TEST(IniFile, UnwritableFileStaysUntouched) {
    TempDir temp;
    // A folder where the file should be: it can neither be opened for writing nor replaced.
    std::filesystem::create_directory(temp.file("blocked.ini"));
    C_CLIniFile ini(temp.file("blocked.ini").c_str());
    ini.SetString("s", "a", "1", true);
    EXPECT_FALSE(ini.Save());
    expectSaveFailure(ini.GetLastError());
    EXPECT_TRUE(std::filesystem::is_directory(temp.file("blocked.ini")));

    // A path whose folder does not exist fails the same way, with a system reason.
    C_CLIniFile noFolder(temp.file("no-such-folder/x.ini").c_str());
    noFolder.SetString("s", "a", "1", true);
    EXPECT_FALSE(noFolder.Save());
    expectSaveFailure(noFolder.GetLastError());
}

} // namespace
