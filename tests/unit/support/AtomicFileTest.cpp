#include "AtomicFile.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using zorn::test::TempDir;

bool replace(const std::string& szPath, const std::string& bytes, int* pnError = nullptr) {
    return WriteFileReplacing(szPath.c_str(), bytes.data(), bytes.size(), pnError);
}

// Nothing but the target (and a backup, where named) is left in the folder.
std::vector<std::string> folderNames(const TempDir& temp) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    TempDir temp;
    const std::string szPath = temp.write("a.ini", "old contents");
    ASSERT_TRUE(replace(szPath, "new"));
    EXPECT_EQ(TempDir::read(szPath), "new");
    EXPECT_EQ(folderNames(temp), std::vector<std::string>{"a.ini"});
}

#ifdef _WIN32
// Another process holding the file open: with write sharing the file is rewritten in place and
// the old contents stay as the backup; held exclusively, the save fails and nothing changes.
TEST(AtomicFile, FileHeldOpenByAnotherHandle) {
    const struct {
        const char* szName;
        DWORD dwShare;
        bool bSaved;
    } cases[] = {
        {"shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"held exclusively", 0, false},
    };
    for (const auto& c : cases) {
        TempDir temp;
        const std::string szPath = temp.write("a.ini", "old contents, longer than the new");
        HANDLE hHeld = CreateFileA(szPath.c_str(), GENERIC_READ, c.dwShare, nullptr, OPEN_EXISTING,
                                   0, nullptr);
        ASSERT_NE(hHeld, INVALID_HANDLE_VALUE) << c.szName;
        int nError = 0;
        EXPECT_EQ(replace(szPath, "new", &nError), c.bSaved) << c.szName;
        CloseHandle(hHeld);
        if (c.bSaved) {
            EXPECT_EQ(TempDir::read(szPath), "new") << c.szName;
            EXPECT_EQ(TempDir::read(szPath + ".bak"), "old contents, longer than the new")
                << c.szName;
            EXPECT_EQ(folderNames(temp), (std::vector<std::string>{"a.ini", "a.ini.bak"}));
        } else {
            EXPECT_NE(nError, 0) << c.szName;
            EXPECT_EQ(TempDir::read(szPath), "old contents, longer than the new") << c.szName;
            EXPECT_EQ(folderNames(temp), std::vector<std::string>{"a.ini"}) << c.szName;
        }
    }
}
#endif

#ifndef _WIN32
// A replaced file keeps its mode and owner; a file with a second name is updated in place so
// both names see the new bytes, after a backup of the old ones.
TEST(AtomicFile, KeepsModeOwnerAndHardLinks) {
    TempDir temp;
    const std::string szPrivate = temp.write("private.ini", "old");
    ASSERT_EQ(chmod(szPrivate.c_str(), 0600), 0);
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(chown(szPrivate.c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(replace(szPrivate, "new"));
    struct stat info {};
    ASSERT_EQ(stat(szPrivate.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (bRoot) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_EQ(TempDir::read(szPrivate), "new");

    const std::string szFile = temp.write("linked.ini", "before");
    const std::string szOther = temp.file("other-name.ini");
    std::filesystem::create_hard_link(szFile, szOther);
    ASSERT_TRUE(replace(szFile, "after"));
    EXPECT_EQ(TempDir::read(szOther), "after");
    EXPECT_EQ(TempDir::read(szFile + ".bak"), "before");
    EXPECT_EQ(std::filesystem::hard_link_count(szFile), 2u);
    EXPECT_EQ(folderNames(temp), (std::vector<std::string>{"linked.ini", "linked.ini.bak",
                                                           "other-name.ini", "private.ini"}));
}
#endif

} // namespace
