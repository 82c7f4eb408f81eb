// µVision announces a project (EnumUv351 code 2) and asks its capability questions (DllUv3Cap)
// of a driver context; the host folder with conf/zorn.ini and the project folder are temporary.

#include "ProjectHooks.hpp"

#include "Crc16.hpp"
#include "Paths.hpp"
#include "SystemError.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zorn::debugger;
using zorn::test::TempDir;

// One message box the driver asked for, recorded with its owner, text, caption and style so a test
// can check what the user would see.
struct Box {
    zorn::platform::WindowHandle hwndOwner;
    std::string szText;
    std::string szCaption;
    uint32_t uType;
};

// Host services that neither sleep nor print. Each message box is recorded in boxes and answered
// with OK, so a test clears boxes before a load whose boxes it counts.
class BoxHost final : public zorn::platform::HostServices {
public:
    void Sleep(uint32_t) override {}
    void DebugOutput(const char*) override {}
    int MessageBoxA(zorn::platform::WindowHandle hwnd, const char* szText, const char* szCaption,
                    uint32_t uType) override {
        boxes.push_back({hwnd, szText, szCaption, uType});
        return zorn::platform::kIdOk;
    }
    std::vector<Box> boxes;
};

// The start of every template that writeTemplate builds; the option keys a case needs follow the
// [KM40xxUIOpt] header.
constexpr const char* kTemplateHead = "; tool configuration\n"
                                      "[USBTOOL]\n"
                                      "DEV_NUM=1\n"
                                      "[KM40xxUIOpt]\n";

// Code bytes at 0x0000 and 0x0100.
constexpr const char* kHex = ":020000040000FA\n"
                             ":03000000020100FA\n"
                             ":0201000080FE7F\n"
                             ":00000001FF\n";

// Copies text into a fixed char array of a record; snprintf cuts it to N-1 characters and always
// ends the field with a NUL.
template <size_t N> void setText(char (&szField)[N], const std::string& szText) {
    std::snprintf(szField, N, "%s", szText.c_str());
}

class ProjectLoad : public ::testing::Test {
protected:
    // The path override makes the driver look for conf/zorn.ini under hostDir. The option text -S2
    // -B9600 -O1024 is what every successful load is expected to turn into the driver settings {2,
    // 9600, 0x400}.
    void SetUp() override {
        std::filesystem::create_directories(hostDir.file("conf"));
        SetModulePathOverride(hostDir.path().c_str());
        szFolder = projectDir.path() + kPathSeparator;
        record = std::make_unique<zorn::agdi::ProjectRecord>();
        // The record keeps only a pointer; szFolder is a fixture member, so that pointer stays
        // valid for the whole test.
        record->szProjectFolder = szFolder.c_str();
        setText(record->szOutputPath, projectDir.file("out"));
        setText(record->szOptions, "-S2 -B9600 -O1024");
    }
    // Clears the override so it does not carry into later tests.
    void TearDown() override { SetModulePathOverride(nullptr); }

    // CR LF line ends: a text-mode copy gives the same bytes on every platform.
    std::string writeTemplate(const std::string& szOptionKeys) {
        // The template's path is returned so a test can compare the project file with it byte for
        // byte.
        std::string szText;
        for (char ch : kTemplateHead + szOptionKeys) {
            szText += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        }
        return hostDir.write(std::string("conf") + kPathSeparator + "zorn.ini", szText);
    }
    // Announces the project (code 2) for the given device name and returns the hook's answer.
    int32_t load(const std::string& szDevice) {
        setText(record->szDevice1, szDevice);
        return ProjectHook(driver, record.get(), 2);
    }
    std::string projectFile() const { return projectDir.file(kProjectOptionFile); }

    TempDir hostDir;
    TempDir projectDir;
    std::string szFolder;
    std::unique_ptr<zorn::agdi::ProjectRecord> record;
    BoxHost host;
    // Members are built in declaration order. host exists before scope installs it, and driver is
    // created while host is installed and destroyed before the scope ends.
    zorn::platform::ScopedHost scope{host};
    DriverContext driver;
};

// Each case writes a template with its option keys and a fresh HEX, loads the device, and checks
// the copied project file, the out.bin image, chip type, MTP layout, CRC and settings. Device
// names match regardless of case: xxkm4013 and xxKM4013 both give type 3. An unknown name gives
// type 0 with a 16 KB image.
TEST_F(ProjectLoad, BuildsTheChipsImageWithItsOptionBlockAndCrc) {
    const struct {
        const char* szDevice;
        const char* szOptionKeys;
        uint32_t nChipType;
        size_t nImageSize;
        std::array<uint8_t, 4> block;
        bool bMtp16k;
        bool bVerifyPram;
    } cases[] = {
        {"xxKM4013", "", 3, 0x8000, {0, 0, 0, 0}, false, false},
        {"xxkm4013", "LOCK_ENABLE=1\n", 3, 0x8000, {0, 0, 0, 0xFF}, false, false},
        {"xxKMC4001", "MCD_EN=1\nLOCK_ENABLE=1\n", 1, 0x4000, {0x80, 0, 0, 0x7F}, false, false},
        {"xxKM3001", "EC_MODE=1\nLVD_EN=1\n", 5, 0x1800, {0, 0x04, 0x88, 0}, false, false},
        {"xxKM4025", "WDT_BT_EN=0\nFCK_MODE=1\n", 8, 0x8000, {0, 0x20, 0, 0}, false, false},
        // "MTP 16KB" moves KM4025 to the 16 KB layout.
        {"xxKM4025", "WDT_BT_EN=1\nWDT_RST_EN=1\n", 8, 0x4000, {0, 0, 0, 0}, true, true},
        {"xxKM2012", "WDT_RST_EN=1\n", 9, 0x4000, {0, 0, 0, 0}, true, true},
        {"xxKM2022", "WDT_BT_EN=1\n", 10, 0x8000, {0, 0, 0, 0}, false, false},
        {"xxKM9999", "LOCK_ENABLE=1\n", 0, 0x4000, {0, 0, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szDevice) + " " + c.szOptionKeys);
        const std::string szTemplate = writeTemplate(c.szOptionKeys);
        // Without the old project file, each load copies the template afresh instead of keeping
        // the previous case's file.
        std::filesystem::remove(projectFile());
        projectDir.write("out.hex", kHex);

        ASSERT_EQ(load(c.szDevice), kTargetFamily8051);

        EXPECT_EQ(TempDir::read(projectFile()), TempDir::read(szTemplate));
        // kHex puts 02 01 00 at 0x0000 and 80 FE at 0x0100; every other byte stays 0, and the
        // option block fills the image's last four bytes.
        std::vector<uint8_t> expected(c.nImageSize, 0);
        expected[0] = 0x02;
        expected[1] = 0x01;
        expected[0x100] = 0x80;
        expected[0x101] = 0xFE;
        std::copy(c.block.begin(), c.block.end(), expected.end() - 4);
        const std::string bin = TempDir::read(projectDir.file("out.bin"));
        EXPECT_EQ(std::vector<uint8_t>(bin.begin(), bin.end()), expected);

        const ProjectState& project = driver.Project();
        EXPECT_EQ(project.nChipType, c.nChipType);
        EXPECT_EQ(OptionBlockBytes(project.ccfg), c.block);
        EXPECT_EQ(project.bMtp16k, c.bMtp16k);
        EXPECT_EQ(project.bVerifyPram, c.bVerifyPram);
        // The CRC runs over the whole image, option block included, for example all 0x8000 bytes
        // for KM4013.
        EXPECT_EQ(project.wFlashCrc, Crc16CcittFalse(expected.data(), expected.size()));
        EXPECT_EQ(driver.Settings(), (DriverSettings{2, 9600, 0x400}));
        EXPECT_TRUE(host.boxes.empty());
    }
}

// A project file that already exists is used as it stands, not replaced by the template. Its
// LOCK_ENABLE=1, LOCK_BYTE=1 and LOCK_END_SEC=60 give protection word 0xAF, although the template
// says LOCK_ENABLE=0.
TEST_F(ProjectLoad, KeepsAnExistingProjectFileAndHandsTheRecordBackAtShutdown) {
    writeTemplate("LOCK_ENABLE=0\n");
    const std::string szProject = "[KM40xxUIOpt]\nLOCK_ENABLE=1\nLOCK_BYTE=1\nLOCK_END_SEC=60\n";
    projectDir.write(kProjectOptionFile, szProject);
    projectDir.write("out.hex", kHex);
    ASSERT_EQ(load("xxKM3001"), kTargetFamily8051);
    EXPECT_EQ(TempDir::read(projectFile()), szProject);
    EXPECT_EQ(driver.Project().ccfg.wValue[3], 0xAF);

    // Uninitialising writes the driver's current settings back into the record as option text, so
    // the changed -S appears there.
    driver.Settings().nOptS = 5;
    driver.Init(kInitUninitialise, nullptr);
    EXPECT_STREQ(record->szOptions, "-S5 -B9600 -O1024");
}

// After a known chip, loading an unrecognised name resets the option words to an empty block and
// writes a 16 KB image whose last four bytes are zero.
TEST_F(ProjectLoad, AnUnknownChipDoesNotInheritThePreviousOptionWords) {
    writeTemplate("LOCK_ENABLE=1\n");
    projectDir.write("out.hex", kHex);
    ASSERT_EQ(load("xxKM4013"), kTargetFamily8051);
    EXPECT_EQ(driver.Project().ccfg.wValue[3], 0xFF);
    ASSERT_EQ(load("xxKM40"), kTargetFamily8051);
    EXPECT_EQ(driver.Project().ccfg, CcfgBlock{});
    const std::string bin = TempDir::read(projectDir.file("out.bin"));
    ASSERT_EQ(bin.size(), 0x4000u);
    EXPECT_EQ(bin.substr(0x3FFC), std::string(4, '\0'));
}

// Each failure leaves the project without option words (a previous project's must not be
// flashed into this one's chip), and says why.
TEST_F(ProjectLoad, ProjectFileFailures) {
    // Before each failing load the previous project's words are put back, so each check shows that
    // this failure is what clears them.
    CcfgBlock previous;
    previous.wValue = {0, 0, 0, 0xFF};
    // No template: nothing is created.
    driver.Project().ccfg = previous;
    EXPECT_EQ(load("xxKM4013"), kTemplateMissing);
    EXPECT_FALSE(PathExists(projectFile().c_str()));
    EXPECT_EQ(driver.Project().ccfg, CcfgBlock{});
    EXPECT_NE(driver.Project().szOptionsRefused.find("the template "), std::string::npos);

    writeTemplate("");
    // A project folder that does not exist cannot receive a new project file.
    const std::string szMissing = projectDir.file("gone") + kPathSeparator;
    record->szProjectFolder = szMissing.c_str();
    driver.Project().SetOptionWords(previous);
    EXPECT_EQ(load("xxKM4013"), kProjectFileNotCreated);
    EXPECT_EQ(driver.Project().ccfg, CcfgBlock{});
    EXPECT_EQ(driver.Project().szOptionsRefused, "cannot create " + szMissing + kProjectOptionFile);

    // A project "file" that cannot be read.
    record->szProjectFolder = szFolder.c_str();
    // A directory with the option file's name makes reading fail; the flash CRC set just before
    // must come through unchanged.
    std::filesystem::create_directory(projectFile());
    driver.Project().wFlashCrc = 0x1234;
    driver.Project().SetOptionWords(previous);
    EXPECT_EQ(load("xxKM4013"), kProjectFileNotLoaded);
    EXPECT_EQ(driver.Project().wFlashCrc, 0x1234);
    EXPECT_EQ(driver.Project().ccfg, CcfgBlock{});
    EXPECT_EQ(driver.Project().szOptionsRefused, "cannot read " + projectFile());
    EXPECT_TRUE(host.boxes.empty());

    // With no project folder at all, the load counts as failing to create the file and still
    // leaves a reason.
    record->szProjectFolder = nullptr;
    driver.Project().SetOptionWords(previous);
    EXPECT_EQ(load("xxKM4013"), kProjectFileNotCreated);
    EXPECT_EQ(driver.Project().ccfg, CcfgBlock{});
    EXPECT_NE(driver.Project().szOptionsRefused, "");
}

// The template's [Administrator] section (the password's digest) is never copied into a project
// file, however its header is written; everything else is, line by line.
TEST_F(ProjectLoad, AProjectFileFromTheTemplateLeavesOutTheAdministratorSection) {
    // Lines longer than the copy's buffer come in pieces; a piece is no header, even when it
    // looks like one.
    const std::string szLong(3000, 'x');
    // With the key this line is 2047 characters, and [Other] is appended to it without a line
    // break. It lands in a later piece of the line, must not end the [Administrator] section, and
    // is dropped together with PASSWORD=3.
    const std::string szPadded = "LONG=" + std::string(2042, 'x');
    // The second header, spaced and doubly bracketed, still opens a section that is left out up to
    // [ChipType].
    const std::string szTemplate = "; head\r\n[USBTOOL]\r\nDEV_NUM=1\r\n"
                                   "[Administrator]\r\nPASSWORD=sha256:00:11\r\n; note\r\n"
                                   "[KM40xxUIOpt]\r\nLOCK_ENABLE=1\r\nNOTE=" +
                                   szLong + "\r\n  [[Administrator]] \r\nPASSWORD=2\r\n" +
                                   szPadded + "[Other]\r\nPASSWORD=3\r\n[ChipType]\r\n0x00=A\r\n";
    hostDir.write(std::string("conf") + kPathSeparator + "zorn.ini", szTemplate);
    projectDir.write("out.hex", kHex);
    ASSERT_EQ(load("xxKM4013"), kTargetFamily8051);
    // Everything from each [Administrator] header up to the next real header is missing, including
    // the note after the first one; the 3000-character NOTE line survives whole.
    EXPECT_EQ(TempDir::read(projectFile()),
              "; head\r\n[USBTOOL]\r\nDEV_NUM=1\r\n[KM40xxUIOpt]\r\nLOCK_ENABLE=1\r\nNOTE=" +
                  szLong + "\r\n[ChipType]\r\n0x00=A\r\n");
    EXPECT_EQ(driver.Project().ccfg.wValue[3], 0xFF);
}

// Each case makes the HEX-to-image step fail differently. The load still answers 8051 and keeps
// the previous flash CRC. It shows one OK-only information box captioned Error, whose text starts
// with the reason and ends, after the last line break, with the failing file's path.
TEST_F(ProjectLoad, AHexThatCannotBeConvertedIsShownAndKeepsTheCrc) {
#ifdef _WIN32
    constexpr int kFolderInTheWay = 5; // ERROR_ACCESS_DENIED
#else
    constexpr int kFolderInTheWay = EISDIR;
#endif
    constexpr int kNoSuchFile = 2; // ENOENT, ERROR_FILE_NOT_FOUND
    const struct {
        const char* szHex;    // null: no HEX file
        bool bFolderForBin;   // a folder stands where the image goes
        std::string szReason; // a file's failure in the system's own words
        const char* szFile;   // the file named under the reason
    } cases[] = {
        {nullptr, false, SystemErrorText(kNoSuchFile), "out.hex"},
        {kHex, true, SystemErrorText(kFolderInTheWay), "out.bin"},
        {":0200000012ZZ\n", false, "line 1 of the HEX file: invalid hex digit", "out.hex"},
        {":020000021000EC\n", false,
         "line 1 of the HEX file: extended segment address records are not supported", "out.hex"},
        {":01800000007F\n:00000001FF\n", false,
         "line 1 of the HEX file: data record at address 0x8000", "out.hex"},
        {":0100000001FF\n:00000001FF\n", false, "line 1 of the HEX file: checksum mismatch",
         "out.hex"},
        {":0100000001FE\n", false, "line 2 of the HEX file: missing end-of-file record", "out.hex"},
        {"", false, "the HEX file is empty", "out.hex"},
    };
    writeTemplate("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szReason);
        // Both files are removed first so no earlier HEX, image or folder standing in for the
        // image reaches this case.
        std::filesystem::remove(projectDir.file("out.hex"));
        std::filesystem::remove(projectDir.file("out.bin"));
        if (c.szHex) {
            projectDir.write("out.hex", c.szHex);
        }
        if (c.bFolderForBin) {
            std::filesystem::create_directory(projectDir.file("out.bin"));
        }
        host.boxes.clear();
        driver.Project().wFlashCrc = 0x1234;
        EXPECT_EQ(load("xxKM4013"), kTargetFamily8051);
        EXPECT_EQ(driver.Project().wFlashCrc, 0x1234);
        ASSERT_EQ(host.boxes.size(), 1u);
        const Box& box = host.boxes[0];
        EXPECT_EQ(box.hwndOwner, nullptr);
        EXPECT_EQ(box.szCaption, "Error");
        EXPECT_EQ(box.uType, zorn::platform::kMbOk | zorn::platform::kMbIconInformation);
        EXPECT_EQ(box.szText.find(c.szReason), 0u) << box.szText;
        // The reason's line, then the file's path.
        const size_t nBreak = box.szText.rfind('\n');
        ASSERT_NE(nBreak, std::string::npos) << box.szText;
        EXPECT_EQ(box.szText.substr(nBreak + 1), projectDir.file(c.szFile));
        EXPECT_EQ(IsDirectory(projectDir.file("out.bin").c_str()), c.bFolderForBin);
        // No out.bin may remain, except the folder the case itself put there.
        EXPECT_FALSE(PathExists(projectDir.file("out.bin").c_str()) && !c.bFolderForBin);
    }
}

// A refused option file leaves no option words in force (the words of the file before the edit
// must not be flashed) and builds no image.
TEST_F(ProjectLoad, OptionValuesWiderThanTheirFieldAreShownAndLeaveNoOptionWords) {
    // Each case puts one option value in the template that is not a number or does not fit its
    // field. The load still answers 8051 but clears the option words and records the reason with
    // the file's path. It keeps the old CRC, writes no image and shows reason and path in one box.
    const struct {
        const char* szDevice;
        const char* szOptionKeys;
        const char* szReason;
    } cases[] = {
        {"xxKM4013", "LVR_SEL=255\n", "option LVR_SEL=255 does not fit its field (0 to 3)"},
        {"xxKM4013", "LOCK_ENABLE=0x100\n",
         "option LOCK_ENABLE=0x100 does not fit its field (0 to 255)"},
        {"xxKM4013", "LOCK_ENABLE=4294967297\n",
         "option LOCK_ENABLE=4294967297 does not fit its field (0 to 255)"},
        {"xxKM4013", "LVR_SEL=abc\n", "option LVR_SEL=abc is not a number"},
        {"xxKM4013", "LVR_SEL=2x\n", "option LVR_SEL=2x is not a number"},
        {"xxKM4013", "LVR_SEL=\n", "option LVR_SEL= is not a number"},
        {"xxKM4013", "LOCK_BYTE=-1\n", "option LOCK_BYTE=-1 does not fit its field (0 to 255)"},
        {"xxKM4013", "WDT_EN=-1\n", "option WDT_EN=-1 does not fit its field (0 to 1)"},
        {"xxKMC4001", "XT_GF_CFG=4\n", "option XT_GF_CFG=4 does not fit its field (0 to 3)"},
        {"xxKM3001", "EC_MODE=2\n", "option EC_MODE=2 does not fit its field (0 to 1)"},
        {"xxKM4013", "LOCK_END_SEC=256\n",
         "option LOCK_END_SEC=256 does not fit its field (0 to 255)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szReason);
        std::filesystem::remove(projectFile());
        std::filesystem::remove(projectDir.file("out.bin"));
        writeTemplate(c.szOptionKeys);
        projectDir.write("out.hex", kHex);
        host.boxes.clear();
        CcfgBlock before;
        // Non-zero words that must not survive the refusal.
        before.wValue = {1, 2, 3, 4};
        driver.Project().ccfg = before;
        driver.Project().wFlashCrc = 0x1234;
        EXPECT_EQ(load(c.szDevice), kTargetFamily8051);
        EXPECT_EQ(driver.Project().ccfg, CcfgBlock{});
        EXPECT_EQ(driver.Project().szOptionsRefused,
                  std::string(c.szReason) + " in " + projectFile());
        EXPECT_EQ(driver.Project().wFlashCrc, 0x1234);
        EXPECT_FALSE(PathExists(projectDir.file("out.bin").c_str()));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].szCaption, "Error");
        EXPECT_EQ(host.boxes[0].szText, std::string(c.szReason) + "\n" + projectFile());
    }
    // The file mended, the next load has option words again.
    std::filesystem::remove(projectFile());
    writeTemplate("LOCK_ENABLE=1\n");
    EXPECT_EQ(load("xxKM4013"), kTargetFamily8051);
    EXPECT_EQ(driver.Project().szOptionsRefused, "");
    EXPECT_EQ(driver.Project().ccfg.wValue[3], 0xFF);
    // A byte another chip gives a wider meaning is only checked against the chip that uses it.
    std::filesystem::remove(projectFile());
    // XT_GF_CFG=7 is out of range for KMC4001 (0 to 3) but is accepted for KM4013.
    writeTemplate("XT_GF_CFG=7\nSPEED2=1\n");
    host.boxes.clear();
    EXPECT_EQ(load("xxKM4013"), kTargetFamily8051);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(PathExists(projectDir.file("out.bin").c_str()));
}

// The protection switches read "non-zero is on" and shift into no other bits, so any value they
// hold is taken.
TEST_F(ProjectLoad, ProtectionSwitchesTakeAnyNonZeroValueAsOn) {
    // LOCK_ENABLE at 2, 255 or 3 gives the same word as 1 on that chip (0xFF on KM4013, 0x7F on
    // KMC4001); at 0 the word stays 0 even with LOCK_BYTE set.
    const struct {
        const char* szDevice;
        const char* szOptionKeys;
        uint16_t wProtection;
    } cases[] = {
        {"xxKM4013", "LOCK_ENABLE=2\n", 0xFF},
        {"xxKM4013", "LOCK_ENABLE=255\nLOCK_BYTE=2\nLOCK_END_SEC=5\n", 0x85},
        {"xxKM4032", "LOCK_ENABLE=1\nLOCK_BYTE=7\nLOCK_END_SEC=42\n", 0x2A},
        {"xxKMC4001", "LOCK_ENABLE=3\n", 0x7F},
        {"xxKM4013", "LOCK_ENABLE=0\nLOCK_BYTE=2\n", 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szOptionKeys);
        std::filesystem::remove(projectFile());
        writeTemplate(c.szOptionKeys);
        projectDir.write("out.hex", kHex);
        host.boxes.clear();
        EXPECT_EQ(load(c.szDevice), kTargetFamily8051);
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(driver.Project().szOptionsRefused, "");
        EXPECT_EQ(driver.Project().ccfg.wValue[3], c.wProtection);
    }
}

// Codes other than 2, and a null record, answer 0 and leave everything alone: no option file is
// made and the settings keep their defaults.
TEST_F(ProjectLoad, OtherCodesDoNothing) {
    writeTemplate("");
    for (uint32_t nCode : {0u, 1u, 3u, 0x102u}) {
        EXPECT_EQ(ProjectHook(driver, record.get(), nCode), 0) << nCode;
    }
    EXPECT_EQ(ProjectHook(driver, nullptr, 2), 0);
    EXPECT_FALSE(PathExists(projectFile().c_str()));
    EXPECT_EQ(driver.Settings(), DriverSettings{});
}

// Fixture for CapabilityHook, with the same recording host and a zeroed capability record.
class Capability : public ::testing::Test {
protected:
    BoxHost host;
    zorn::platform::ScopedHost scope{host};
    DriverContext driver;
    zorn::agdi::CapabilityRecord record{};
};

// Code 2 answers 8051 and 100 answers 1, with the chip type untouched. Code 109 picks the chip
// from szDevice1, or from szDevice2 when the first is empty. It keeps the current type when both
// are empty and sets 0 for an unknown name. The other codes tried answer 0 and leave the type.
TEST_F(Capability, AnswersAndChipSelection) {
    const struct {
        uint32_t nCode;
        const char* szDevice1;
        const char* szDevice2;
        int32_t nResult;
        uint32_t nChipType;
    } cases[] = {
        {2, "", "", 8051, 7},        {100, "xxKM4013", "", 1, 7},
        {109, "xxKM3001", "", 0, 5}, {109, "", "xxkm4025", 0, 8},
        {109, "", "", 0, 7},         {109, "xxnone", "", 0, 0},
        {0, "xxKM4013", "", 0, 7},   {108, "xxKM4013", "", 0, 7},
        {111, "xxKM4013", "", 0, 7}, {0xFFFFFFFF, "xxKM4013", "", 0, 7},
    };
    for (const auto& c : cases) {
        driver.Project().nChipType = 7;
        setText(record.szDevice1, c.szDevice1);
        setText(record.szDevice2, c.szDevice2);
        EXPECT_EQ(CapabilityHook(driver, c.nCode, &record), c.nResult) << c.nCode;
        EXPECT_EQ(driver.Project().nChipType, c.nChipType) << c.nCode << " " << c.szDevice1;
    }
    // A null record makes code 109 answer 0, and no box is shown in any case.
    EXPECT_EQ(CapabilityHook(driver, 109, nullptr), 0);
    EXPECT_TRUE(host.boxes.empty());
}

} // namespace
