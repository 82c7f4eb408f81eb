// zorn options run as a user runs it: a project folder with (or without) Km40ProjCfg.ini and a
// host folder with the template conf/zorn.ini.

#include "ZornProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using zorn::test::RunZorn;
using zorn::test::TempDir;
using zorn::test::ZornRun;

ZornRun zorn(const TempDir& temp, const std::string& szEnv, const std::string& args) {
    return RunZorn(temp, szEnv, args);
}

TEST(CliOptions, WordsAndBlockFromTheProjectFile) {
    const struct {
        const char* szWhat;
        const char* szProjectFile; // null: none in the project folder
        bool bTemplate;
        std::string args;
        int nExit;
        std::string expected; // stdout, or a part of stderr on failure
        bool bCreated;
    } cases[] = {
        {"json", "[KM40xxUIOpt]\nEC_MODE=1\nLOCK_ENABLE=1\nLOCK_BYTE=1\nLOCK_END_SEC=60\n", false,
         "--chip km3001 --json", 0,
         "{\"chip\":\"KM3001\",\"words\":{\"0x401C\":0,\"0x401D\":4,\"0x401E\":8,"
         "\"0x401F\":175},\"block\":\"000408AF\",\"blockAddress\":6140}\n",
         false},
        {"text, MTP 16KB moves KM4025's block", "[KM40xxUIOpt]\nWDT_BT_EN=1\nFCK_MODE=1\n", false,
         "--chip KM4025", 0,
         "chip KM4025, options from PROJECT/Km40ProjCfg.ini\n0x401C = 0x00\n0x401D = 0x20\n"
         "0x401E = 0x00\n0x401F = 0x00\noption block at 0x3FFC: 00200000\n",
         false},
        {"missing file", nullptr, true, "--chip KM4013", 1, "Km40ProjCfg.ini does not exist",
         false},
        {"created from the template", nullptr, true, "--chip KMC4001 --create --json", 0,
         "{\"chip\":\"KMC4001\",\"words\":{\"0x401C\":128,\"0x401D\":0,\"0x401E\":0,"
         "\"0x401F\":127},\"block\":\"8000007F\",\"blockAddress\":16380}\n",
         true},
        {"no template", nullptr, false, "--chip KM4013 --create", 1, "cannot open the template",
         false},
        {"unknown chip", "", false, "--chip KM9", 1, "unknown chip 'KM9'", false},
        {"a value wider than its field", "[KM40xxUIOpt]\nLVR_SEL=255\n", false, "--chip KM4013", 1,
         "Km40ProjCfg.ini: option LVR_SEL=255 does not fit its field (0 to 3) on KM4013", false},
        {"protection switch out of range", "[KM40xxUIOpt]\nLOCK_ENABLE=0x100\n", false,
         "--chip KM4013 --json", 1, "option LOCK_ENABLE=256 does not fit its field (0 to 1)",
         false},
    };
    const std::string szTemplate = "[USBTOOL]\nDEV_NUM=1\n[KM40xxUIOpt]\nMCD_EN=1\nLOCK_ENABLE=1\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        TempDir host;
        TempDir project;
        if (c.bTemplate) {
            std::filesystem::create_directories(host.file("conf"));
            host.write("conf/zorn.ini", szTemplate);
        }
        if (c.szProjectFile) {
            project.write("Km40ProjCfg.ini", c.szProjectFile);
        }
        const ZornRun run = zorn(project, "ZORN_HOST_DIR=" + host.path(),
                                 "options " + c.args + " --project-dir " + project.path());
        EXPECT_EQ(run.nExit, c.nExit) << run.err;
        if (c.nExit == 0) {
            std::string expected = c.expected;
            const size_t nAt = expected.find("PROJECT");
            if (nAt != std::string::npos) {
                expected.replace(nAt, 7, project.path());
            }
            EXPECT_EQ(run.out, expected);
        } else {
            EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        }
        const std::string szFile = project.file("Km40ProjCfg.ini");
        EXPECT_EQ(std::filesystem::exists(szFile), c.szProjectFile || c.bCreated);
        if (c.bCreated) {
            EXPECT_EQ(TempDir::read(szFile), szTemplate);
        }
    }
}

} // namespace
