#include "AtomicFile.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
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

} // namespace
