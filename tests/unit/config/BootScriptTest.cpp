/*
 * Checks ParseBootScript against boot scripts written to a temporary folder. It covers which
 * sections become steps, how each step key and register list is read, the CPU and version rules,
 * code-file path resolution and bad paths. The parse helper writes the script, runs the parser
 * into a step list it may prefill, and then reads GetLastParserMessage, which describes only the
 * most recent parse. Tests that change process-wide state, namely the module path override or the
 * diagnostic sink, restore it before their checks so that later tests see the defaults.
 */
#include "ConfigAccess.hpp"

#include "Diagnostics.hpp"

#include "../support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zorn::test::TempDir;

// Result of one parse; nCpu starts at -1 so a test can tell whether the parser wrote it.
struct Parsed {
    bool bResult = false;
    int32_t nCpu = -1;
    std::vector<BootStep> steps;
    std::string message;
};

// The given steps are moved into the result before parsing, so a test can see whether a failing
// parse leaves earlier entries in place. The temporary folder lives until the helper returns,
// after the parser has read the file.
Parsed parse(const std::string& script, std::vector<BootStep> steps = {}) {
    TempDir temp;
    Parsed parsed;
    parsed.steps = std::move(steps);
    parsed.bResult =
        ParseBootScript(temp.write("Zorn.conf", script).c_str(), &parsed.nCpu, parsed.steps);
    parsed.message = GetLastParserMessage().Str();
    return parsed;
}

TEST(BootScript, StepSectionsInFileOrder) {
    // Only sections whose names begin with "step" in any case become steps, in file order. "[step
    // 2]", "[STEP1]" and "[Stepper]" count, while "[Other]" and "[Ste]" do not, so there are 3
    // steps and the third keeps ActionType 3. With no [CPU] section the CPU type stays
    // kCpuTypeDefault.
    const Parsed p = parse("[step 2]\nActionType=1\n[Other]\nActionType=9\n[STEP1]\nActionType=2\n"
                           "[Stepper]\nActionType=3\n[Ste]\nActionType=4\n");
    ASSERT_TRUE(p.bResult);
    ASSERT_EQ(p.steps.size(), 3u);
    EXPECT_STREQ(p.steps[0].szSectionName, "step 2");
    EXPECT_STREQ(p.steps[1].szSectionName, "STEP1");
    EXPECT_STREQ(p.steps[2].szSectionName, "Stepper");
    EXPECT_EQ(p.steps[2].nActionType, 3);
    EXPECT_EQ(p.nCpu, kCpuTypeDefault);
}

TEST(BootScript, CpuTypes) {
    // The CPU key and its value match in any case and may have blanks around '=', but the section
    // name must match exactly. "[cpu]", a missing CPU key, a script without [CPU] and an unknown
    // name such as Z80 all expect the same value, 14.
    const struct {
        const char* szScript;
        int32_t nCpu;
    } cases[] = {
        {"[CPU]\nCPU=KM40XX\n", 0},   {"[CPU]\nCPU = km40xx\n", 0},
        {"[CPU]\nCPU=HX1206A\n", 18}, {"[CPU]\nCPU=cpu_hx7300\n", 15},
        {"[CPU]\nCPU=Z80\n", 14},     {"[CPU]\nOther=KM40XX\n", 14},
        {"[cpu]\nCPU=KM40XX\n", 14},  {"[Step 1]\nActionType=1\n", 14},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.szScript);
        EXPECT_TRUE(p.bResult);
        EXPECT_EQ(p.nCpu, c.nCpu) << c.szScript;
    }
}

TEST(BootScript, StepKeys) {
    // Key names match in any case, and the tabs around them are trimmed. Address, StartSerialAddr
    // and AppSize read as hex without a prefix (8000 gives 0x8000, 100 gives 0x100). Length reads
    // decimal digits and stops at the first other character, so 12abc gives 12. UnknownKey is
    // ignored.
    const Parsed p = parse("[Step 1]\n"
                           "\tactiontype = 7\n\tChipType = 3\n\tAddress = 8000\n\tLength = 12abc\n"
                           "\tReadBackVerify = 1\n\tCheckSumVerify = 2\n\tCommandID = BOOT\n"
                           "\tRemark = note\n\tActionAlias = alias\n\tDataLength = 2\n"
                           "\tStartSerialAddr = 1F\n\tEndNumber = 99\n\tSerialNumChar = SN\n"
                           "\tUnknownKey = 5\n"
                           "[Step 2]\n\tStartAddress = 0x8000\n\tAppSize = 100\n\tAddress = 10\n"
                           "\tChipSubType = SUB\n");
    ASSERT_TRUE(p.bResult);
    ASSERT_EQ(p.steps.size(), 2u);
    const BootStep& a = p.steps[0];
    EXPECT_EQ(a.nActionType, 7);
    EXPECT_EQ(a.nChipType, 3);
    EXPECT_EQ(a.dwAddress, 0x8000u);
    EXPECT_EQ(a.nLength, 12);
    EXPECT_EQ(a.nReadBackVerify, 1);
    EXPECT_EQ(a.nCheckSumVerify, 2);
    EXPECT_STREQ(a.szCommand, "BOOT");
    EXPECT_STREQ(a.szRemark, "note");
    EXPECT_STREQ(a.szAlias, "alias");
    EXPECT_EQ(a.nDataLength, 2);
    EXPECT_EQ(a.dwStartSerialAddr, 0x1Fu);
    EXPECT_EQ(a.nEndNumber, 99);
    // IncreOrDecreNum is not set in the script, so 1 is its default.
    EXPECT_EQ(a.nIncreOrDecreNum, 1);
    EXPECT_STREQ(a.szSerialNumChar, "SN");
    const BootStep& b = p.steps[1]; // later keys win; fields start from the defaults again
    EXPECT_EQ(b.dwAddress, 0x10u);
    EXPECT_EQ(b.nLength, 0x100);
    // ChipSubType lands in szCommand, the same field that CommandID fills in step 1.
    EXPECT_STREQ(b.szCommand, "SUB");
    EXPECT_EQ(b.nDataLength, 4);
    EXPECT_EQ(b.nEndNumber, 0xFFFF);
    EXPECT_STREQ(b.szRemark, "");
}

TEST(BootScript, RegisterLists) {
    // REG keys match in any case, and both halves of a pair read as hex with or without 0x, so
    // 4000 gives 0x4000 and FF gives 0xFF. RegisterNum 0 with no REG keys is valid.
    const Parsed p = parse("[Step 1]\nRegisterNum = 2\nREG0_ADDRE = 4000\nreg0_value = 0x01\n"
                           "REG1_ADDRE = 0x4004\nREG1_VALUE = FF\nDisabled = 1\n"
                           "[Step 2]\nRegisterNum = 0\nAddress = 0x1234\n");
    ASSERT_TRUE(p.bResult) << p.message;
    ASSERT_EQ(p.steps.size(), 2u);
    EXPECT_EQ(p.steps[0].wRegisterNum, 2);
    EXPECT_EQ(p.steps[0].dwRegAddress[0], 0x4000u);
    EXPECT_EQ(p.steps[0].dwRegValue[0], 0x01u);
    EXPECT_EQ(p.steps[0].dwRegAddress[1], 0x4004u);
    EXPECT_EQ(p.steps[0].dwRegValue[1], 0xFFu);
    EXPECT_EQ(p.steps[0].nDisabled, 1);
    EXPECT_EQ(p.steps[1].wRegisterNum, 0);
    EXPECT_EQ(p.steps[1].dwAddress, 0x1234u);
}

TEST(BootScript, BadRegisterCountsAndKeysAreRejected) {
    // Builds one script with exactly 100 address/value pairs and one with 101, to pin the upper
    // bound of RegisterNum.
    std::string hundred = "[Step 1]\nRegisterNum=100\n";
    std::string hundredAndOne = "[Step 1]\nRegisterNum=101\n";
    for (int j = 0; j < 101; ++j) {
        const std::string pair = "REG" + std::to_string(j) + "_ADDRE=" + std::to_string(j) +
                                 "\nREG" + std::to_string(j) + "_VALUE=1\n";
        if (j < 100) {
            hundred += pair;
        }
        hundredAndOne += pair;
    }
    const Parsed full = parse(hundred);
    ASSERT_TRUE(full.bResult);
    // Register addresses read as hex, so the address written as 99 comes back as 0x99.
    EXPECT_EQ(full.steps[0].dwRegAddress[99], 0x99u);

    // The count is checked before it is narrowed: 65636 would wrap to 100 in 16 bits, yet it is
    // reported as out of range. Pairs must run REG0_ADDRE, REG0_VALUE, REG1_ADDRE and so on, with
    // no gap or swap. RegisterNum n needs 2n keys in its own section, so a count of 3 needs 6 keys
    // while only 4 follow.
    const BootStep earlier;
    const struct {
        std::string script;
        const char* szMessagePart;
    } cases[] = {
        {hundredAndOne, "RegisterNum 101 is outside 0 to 100"},
        {"[Step 1]\nRegisterNum=65636\n" + hundred.substr(hundred.find("REG0")),
         "RegisterNum 65636 is outside 0 to 100"},
        {"[Step 1]\nRegisterNum=-1\n", "RegisterNum -1 is outside 0 to 100"},
        {"[Step 3]\nRegisterNum = 2\nREGX_ADDRE = 1\nREG0_VALUE = 2\nREG1_ADDRE = 3\n"
         "REG1_VALUE = 4\n",
         "section [Step 3]: register key REGX_ADDRE where REG0_ADDRE was expected."},
        {"[Step 1]\nRegisterNum=1\nREG0_VALUE=1\nREG0_ADDRE=2\n",
         "register key REG0_VALUE where REG0_ADDRE was expected."},
        {"[Step 1]\nRegisterNum=2\nREG0_ADDRE=1\nREG0_VALUE=2\nREG2_ADDRE=3\nREG1_VALUE=4\n",
         "register key REG2_ADDRE where REG1_ADDRE was expected."},
        {"[Step 1]\nActionType=1\n[Step 2]\nRegisterNum=3\nREG0_ADDRE=1\nREG0_VALUE=2\n"
         "REG1_ADDRE=3\nREG1_VALUE=4\n",
         "section [Step 2]: RegisterNum 3 needs 6 register keys, but only 4 follow."},
    };
    for (const auto& c : cases) {
        // Every failing case starts from a list holding one default step, to show that a rejected
        // script changes nothing.
        const Parsed p = parse(c.script, {earlier});
        EXPECT_FALSE(p.bResult);
        EXPECT_EQ(p.steps.size(), 1u) << "the list is left as it was";
        EXPECT_NE(p.message.find(c.szMessagePart), std::string::npos) << p.message;
    }
}

// A disabled step never runs: a bad register list in it, before or after "Disabled", is dropped
// and the script still parses.
TEST(BootScript, ABadRegisterListInADisabledStepIsDropped) {
    // Each script breaks the list in a different way: a count over 100, a list cut short by
    // Disabled, and a pair in the wrong order. In every one the step ends with RegisterNum 0 and
    // the next step still parses.
    const std::string scripts[] = {
        "[Step 1]\nDisabled=1\nRegisterNum=101\n[Step 2]\nActionType=3\n",
        "[Step 1]\nRegisterNum=2\nREG0_ADDRE=1\nDisabled=1\n[Step 2]\nActionType=3\n",
        "[Step 1]\nRegisterNum=1\nREG0_VALUE=1\nREG0_ADDRE=2\nDisabled = 1\n"
        "[Step 2]\nActionType=3\n",
    };
    for (const std::string& script : scripts) {
        const Parsed p = parse(script);
        ASSERT_TRUE(p.bResult) << script << p.message;
        ASSERT_EQ(p.steps.size(), 2u) << script;
        EXPECT_EQ(p.steps[0].nDisabled, 1) << script;
        EXPECT_EQ(p.steps[0].wRegisterNum, 0) << script;
        EXPECT_EQ(p.steps[1].nActionType, 3) << script;
    }
}

TEST(BootScript, VersionRule) {
    // The rejection text names the script's own path in place of %s.
    const std::string oldVersion = "Script file: \"%s\" is old version (LatestVer:1.0),\n"
                                   "Sorry! This application is not compatible with your script "
                                   "file version.\nPlease contact with Helixon.";
    // Version 1.0 allows ActionType 21, and with no version ActionType 10 passes while 11 is
    // rejected. Version 2.0 is rejected, while an empty Version value and an empty file both pass.
    const struct {
        std::string script;
        bool bAccepted;
    } cases[] = {
        {"[Version]\nVersion=1.0\n[Step 1]\nActionType=21\n", true},
        {"[Step 1]\nActionType=10\n", true},
        {"[Step 1]\nActionType=11\n", false},
        {"[Version]\nVersion=2.0\n[Step 1]\nActionType=1\n", false},
        {"[Version]\nVersion=\n[Step 1]\nActionType=1\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        TempDir temp;
        const std::string path = temp.write("Zorn.conf", c.script);
        int32_t nCpu = 0;
        std::vector<BootStep> steps;
        // ParseBootScript returns true whether or not the version rule rejects the script. A
        // rejection shows only in the parser message, which is empty when the script is accepted.
        EXPECT_TRUE(ParseBootScript(path.c_str(), &nCpu, steps));
        std::string expected;
        if (!c.bAccepted) {
            expected = oldVersion;
            expected.replace(expected.find("%s"), 2, path);
        }
        EXPECT_EQ(GetLastParserMessage().Str(), expected) << c.script;
    }
    // Steps already in the list count for the rule too.
    BootStep late;
    // A passed-in step with ACT_SETAPPVARIABLE makes an otherwise accepted script produce a
    // message.
    late.nActionType = ACT_SETAPPVARIABLE;
    EXPECT_FALSE(parse("[Step 1]\nActionType=1\n", {late}).message.empty());
}

TEST(BootScript, CodeFilePaths) {
    // The override fixes the module folder that relative code paths are resolved against. It is
    // cleared before the checks, so a failing assertion cannot leave it set.
    SetModulePathOverride("/host");
    const Parsed p = parse("[Step 1]\nCodeFile=fw.bin\nCodeDestFile=C:\\fw\\fw.bin\n"
                           "[Step 2]\nCodeSrcFile=.\\bin\\fw.bin\nCodeDestFile=../up.bin\n"
                           "[Step 3]\nCodeFile=sub\\fw.bin\n");
    SetModulePathOverride(nullptr);
    ASSERT_EQ(p.steps.size(), 3u);
    const std::string sep(1, kPathSeparator);
    // A bare CodeFile name goes under the module folder's Code subfolder, and an absolute
    // CodeDestFile is kept as written.
    EXPECT_EQ(p.steps[0].szCodeFile.Str(), "/host" + sep + "Code" + sep + "fw.bin");
    EXPECT_STREQ(p.steps[0].szDestFile, "C:\\fw\\fw.bin");
#ifdef _WIN32
    EXPECT_STREQ(p.steps[1].szCodeFile, "/host\\bin\\fw.bin");
#else
    EXPECT_STREQ(p.steps[1].szCodeFile, "/host/bin/fw.bin");
#endif
    // A leading .. is dropped from CodeDestFile, leaving /up.bin. CodeFile sub\fw.bin is kept as
    // written and not moved under Code.
    EXPECT_STREQ(p.steps[1].szDestFile, "/up.bin");
    EXPECT_STREQ(p.steps[2].szCodeFile, "sub\\fw.bin");
}

TEST(BootScript, MissingOrEmptyPath) {
    std::vector<std::string> reports;
    // The sink records the condition text of each failed check, so both bad paths below must
    // report the same guard.
    SetDiagnosticSink([&](const DiagnosticReport& r) { reports.push_back(r.szCondition); });
    std::vector<BootStep> steps;
    int32_t nCpu = -1;
    EXPECT_FALSE(ParseBootScript("", &nCpu, steps));
    EXPECT_FALSE(ParseBootScript(nullptr, &nCpu, steps));
    SetDiagnosticSink(nullptr);
    EXPECT_EQ(reports,
              std::vector<std::string>(2, "!((!(lpszCfgFile))||((lpszCfgFile)[0]=='\\0'))"));
    TempDir temp;
    // A path that does not exist fails with a parser message and leaves nCpu and the step list
    // untouched.
    EXPECT_FALSE(ParseBootScript(temp.file("none.conf").c_str(), &nCpu, steps));
    EXPECT_NE(GetLastParserMessage().Str().find("File is not exist."), std::string::npos);
    EXPECT_EQ(nCpu, -1);
    EXPECT_TRUE(steps.empty());
    // BootActionName maps an action number to its constant's name and gives nullptr for 22.
    EXPECT_STREQ(BootActionName(ACT_APPFORMAT), "ACT_APPFORMAT");
    EXPECT_EQ(BootActionName(22), nullptr);
}

} // namespace
