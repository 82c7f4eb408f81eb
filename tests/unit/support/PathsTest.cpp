/*
 * Checks the path helpers. These cover joining a folder with a relative path, taking the folder
 * part of a path, creating every missing folder level, and finding the host's folder. The expected
 * joins are written with backslashes and passed through native, so the same table holds on Windows
 * and on POSIX. On POSIX the helpers turn separators into slashes.
 */
#include "Paths.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The platform separator as a string, for building expected paths.
const std::string kSep(1, kPathSeparator);

// POSIX turns every separator into `/`; Windows keeps what was written.
std::string native(std::string path) {
#ifndef _WIN32
    // Every backslash becomes a slash to match POSIX output. On Windows the text is returned
    // unchanged.
    for (char& ch : path) {
        if (ch == '\\') {
            ch = '/';
        }
    }
#endif
    return path;
}

TEST(Paths, CombinePath) {
    const struct {
        const char* szFolder;
        const char* szRelative;
        std::string expected;
    } cases[] = {
        {"C:\\Tools\\Host", "..\\conf\\x.ini", native("C:\\Tools\\conf\\x.ini")},
        {"C:\\Tools\\Host\\", ".\\a.bin", native("C:\\Tools\\Host\\a.bin")},
        {"C:\\Tools\\Host", "D:\\x.bin", "D:\\x.bin"},
        {"C:\\Tools", ".cache\\x", native("C:\\Tools" + kSep + ".cache\\x")},
        {"C:\\Tools", "a\\..\\..\\..\\b", native("C:\\b")},
        {"C:\\Tools\\Host", "..\\.\\..\\x", native("C:\\x")},
        {"C:\\Tools\\Host", "..name\\x", native("C:\\Tools\\Host" + kSep + "..name\\x")},
        {"C:\\Tools\\Host/", "./a.bin", native("C:\\Tools\\Host/a.bin")},
    };
    // The cases show how joining works. ".." removes a folder, but never goes above the drive. "."
    // is dropped. An absolute relative path replaces the folder. A trailing separator on the
    // folder is not doubled. Names that merely start with dots, such as ".cache" and "..name", are
    // kept as ordinary names.
    for (const auto& c : cases) {
        EXPECT_EQ(CombinePath(c.szFolder, c.szRelative).Str(), c.expected)
            << c.szFolder << " + " << c.szRelative;
    }
#ifndef _WIN32
    // On POSIX, ".." beyond "/" stays at "/", and an absolute second path wins.
    EXPECT_STREQ(CombinePath("/opt/zorn/bin", "../conf/x.ini"), "/opt/zorn/conf/x.ini");
    EXPECT_STREQ(CombinePath("/opt", "../../x"), "/x");
    EXPECT_STREQ(CombinePath("/opt", "/etc/x"), "/etc/x");
#endif
}

TEST(Paths, GetDirPart) {
    const struct {
        const char* szPath;
        const char* szExpected;
    } cases[] = {
        {"fw.bin", ""},   {"C:\\fw\\fw.bin", "C:\\fw"},
        {"a/b/c", "a/b"}, {"a\\b/c", "a"},
        {"\\x", ""},      {"", ""},
    };
    // The folder part is everything before the separator that is cut at, and it is empty when
    // there is none. In "a\b/c" the backslash decides the cut although a slash follows it. A
    // separator at the very start, as in "\x", also leaves an empty folder part.
    for (const auto& c : cases) {
        EXPECT_STREQ(GetDirPart(c.szPath), c.szExpected) << c.szPath;
    }
}

TEST(Paths, CreateAllDirectoriesCreatesEveryLevel) {
    zorn::test::TempDir temp;
    const std::string a = temp.file("a");
    // 0 means success. Calling it again on folders that already exist also returns 0.
    ASSERT_EQ(CreateAllDirectories(a.c_str()), 0);
    const std::string abc = a + kSep + "b" + kSep + "c";
    EXPECT_FALSE(IsDirectory(abc.c_str()));
    EXPECT_EQ(CreateAllDirectories(abc.c_str()), 0);
    EXPECT_TRUE(IsDirectory((a + kSep + "b").c_str()));
    EXPECT_TRUE(IsDirectory(abc.c_str()));
    EXPECT_EQ(CreateAllDirectories(abc.c_str()), 0);

    // Anything at the path counts as existing; a file cannot hold a folder.
    const std::string file = temp.write("file", "x");
    // An existing file counts as existing, so 0 is returned and no folder replaces it.
    EXPECT_EQ(CreateAllDirectories(file.c_str()), 0);
    EXPECT_FALSE(IsDirectory(file.c_str()));
    // A folder cannot be created inside a file, and that gives -1.
    EXPECT_EQ(CreateAllDirectories((file + kSep + "sub").c_str()), -1);
}

TEST(Paths, ModulePathIsTheHostFolderOrItsOverride) {
    const C_CLString host = GetModulePath();
    EXPECT_TRUE(IsDirectory(host));
    // The host folder has no trailing separator.
    EXPECT_NE(host.Str().back(), kPathSeparator);

    SetModulePathOverride("C:\\Keil\\UV4");
    EXPECT_STREQ(GetModulePath(), "C:\\Keil\\UV4");
    // nullptr clears the override, and the real host folder comes back.
    SetModulePathOverride(nullptr);
    EXPECT_EQ(GetModulePath().Str(), host.Str());

    // The environment redirects nothing: the driver reads its files from the host's folder.
#ifdef _WIN32
    _putenv_s("ZORN_HOST_DIR", "C:\\Elsewhere");
#else
    // The variable is set only to show that GetModulePath ignores it.
    setenv("ZORN_HOST_DIR", "/elsewhere", 1);
#endif
    EXPECT_EQ(GetModulePath().Str(), host.Str());
#ifdef _WIN32
    _putenv_s("ZORN_HOST_DIR", "");
#else
    unsetenv("ZORN_HOST_DIR");
#endif
}

} // namespace
