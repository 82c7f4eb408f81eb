// The option dialogs run for the driver: DllUv3Cap codes 1 and 110 and "Target Settings" on a
// host folder (UV4 with conf/zorn.ini, C51\INC beside it) and a project folder, with the dialogs
// played by scripts on the engine.

#include "RegisterConfig.hpp"
#include "ProjectHooks.hpp"

#include "AdminPassword.hpp"
#include "ConfigAccess.hpp"
#include "Paths.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zorn::debugger;
using zorn::test::TempDir;

// Stands in for the platform host. Sleep and DebugOutput do nothing. Each message box is recorded
// as "caption|text" with its owner window and type, then answered with `answer` (OK unless a test
// sets it), so tests can check what the user was told and choose the reply.
class BoxHost final : public zorn::platform::HostServices {
public:
    void Sleep(uint32_t) override {}
    void DebugOutput(const char*) override {}
    int MessageBoxA(zorn::platform::WindowHandle hwnd, const char* szText, const char* szCaption,
                    uint32_t uType) override {
        boxes.push_back(std::string(szCaption ? szCaption : "") + "|" + szText);
        owners.push_back(hwnd);
        types.push_back(uType);
        return answer;
    }
    std::vector<std::string> boxes;
    std::vector<zorn::platform::WindowHandle> owners;
    std::vector<uint32_t> types;
    int answer = zorn::platform::kIdOk;
};

// Plays the user: clicks the ids (0 stands for OK, 2 for Cancel) in the dialogs as they open.
ModalRunner clicking(std::vector<std::vector<int>> dialogs) {
    // The script sits behind a shared_ptr so every copy of the returned runner consumes one queue:
    // each dialog that opens takes the front click list. When the queue is empty, the dialog is
    // cancelled without any click.
    auto pending = std::make_shared<std::vector<std::vector<int>>>(std::move(dialogs));
    return [pending](DialogModel& model) {
        model.Open();
        if (pending->empty()) {
            return kDialogCancel;
        }
        // Copied before the erase, which would otherwise invalidate the reference to the front
        // element.
        const std::vector<int> clicks = pending->front();
        pending->erase(pending->begin());
        for (int nId : clicks) {
            // The first click that closes the dialog decides the result, and the rest of that list
            // is dropped. A list that leaves the dialog open ends as Cancel.
            if (const int nEnd = model.Command(nId == 0 ? dlg::kOk : nId); nEnd != kDialogOpen) {
                return nEnd;
            }
        }
        return kDialogCancel;
    };
}

class RegisterConfig : public ::testing::Test {
protected:
    // Builds the host layout the driver looks for. The module path points at UV4, and its
    // conf/zorn.ini is the template the project option file is created from. Headers go into
    // C51/INC/KMC4001 beside it.
    void SetUp() override {
        std::filesystem::create_directories(hostDir.file("UV4/conf"));
        std::filesystem::create_directories(hostDir.file("C51/INC"));
        SetModulePathOverride(hostDir.file("UV4").c_str());
        szTemplate = hostDir.write("UV4/conf/zorn.ini", "[USBTOOL]\r\nDEV_NUM=1\r\n\r\n");
        szProjectFile = projectDir.file("blinky.uvproj");
    }
    // Clears the module path override so it does not outlive the fixture's temporary folders.
    void TearDown() override { SetModulePathOverride(nullptr); }
    std::string header(const char* szName) const {
        return hostDir.file(std::string("C51/INC/KMC4001/") + szName);
    }
    std::string optionFile() const { return projectDir.file(kProjectOptionFile); }
    // The record is refilled before every call because tests rewrite szOptions between calls. The
    // driver reads and writes the option string through this pointer, which is why tests then
    // compare szOptions itself.
    int32_t cap(uint32_t nCode) {
        record.szOptions = szOptions;
        record.szProjectFile = szProjectFile.c_str();
        return CapabilityHook(driver, nCode, &record);
    }

    TempDir hostDir;
    TempDir projectDir;
    std::string szTemplate;
    std::string szProjectFile;
    BoxHost host;
    // Declared after host, so the host exists when the scope installs it and is destroyed only
    // after the scope ends.
    zorn::platform::ScopedHost scope{host};
    DriverContext driver;
    zorn::agdi::CapabilityRecord record{};
    // The -O number is dwOptFlags in decimal: 1792 is 0x700.
    char szOptions[64] = "-S2 -B9600 -O1792";
};

TEST_F(RegisterConfig, OkStoresRecordBlockAndHeaderAndCancelNothing) {
    const struct {
        const char* szWhat;
        uint32_t nChip;
        std::vector<std::vector<int>> script;
        int32_t nResult;
        const char* szOptionsAfter;
        std::string szKeys; // a part of the saved file
        std::array<uint16_t, 4> words;
        const char* szHeader;
    } cases[] = {
        {"cancel", 3, {{1014, 1013, 2}}, 0, "-S2 -B9600 -O1792", "", {0, 0, 0, 0}, nullptr},
        {"KM4013 full protection and the data cache",
         3,
         {{1014, 1013, 0}},
         1,
         "-S2 -B9600 -O1793",
         "LOCK_ENABLE=1\r\nLOCK_BYTE=0\r\nLOCK_FULL=1\r\n",
         {0, 0, 0, 0xFF},
         "KM4013_Sys.h"},
        {"KM4025 MTP 16KB on",
         8,
         {{5030, 0}},
         1,
         "-S2 -B9600 -O1792",
         "WDT_BT_EN=1\r\n",
         {0, 0, 0, 0},
         "KM40xx_Sys.h"},
        {"KM3001",
         5,
         {{1019, 0}},
         1,
         "-S2 -B9600 -O1792",
         "WDT_EN=1\r\n",
         {0, 0, 0x20, 0},
         "KM3001_Sys.h"},
    };
    // Every case starts from a blank state: no headers, no option file, the initial option string,
    // and a fresh ProjectState with only the chip set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::filesystem::remove_all(hostDir.file("C51/INC/KMC4001"));
        std::filesystem::remove(optionFile());
        std::snprintf(szOptions, sizeof szOptions, "-S2 -B9600 -O1792");
        driver.Project() = ProjectState{};
        driver.Project().nChipType = c.nChip;
        driver.SetDialogRunner(clicking(c.script));

        // OK with full protection on KM4013 turns -O1792 into -O1793, while the other OK cases
        // keep the string. Cancel returns 0 and changes nothing.
        EXPECT_EQ(cap(1), c.nResult);
        EXPECT_STREQ(szOptions, c.szOptionsAfter);
        const std::string szSaved = TempDir::read(optionFile());
        if (c.nResult == 1) {
            EXPECT_NE(szSaved.find("[KM40xxUIOpt]\r\n"), std::string::npos) << szSaved;
            EXPECT_NE(szSaved.find(c.szKeys), std::string::npos) << szSaved;
        } else {
            // The option file is created from the template and left as it is.
            EXPECT_EQ(szSaved, TempDir::read(szTemplate));
        }
        // The four configuration words follow the choices. KM4013 full protection puts 0xFF in
        // word 3, KM3001 after 1019 puts 0x20 in word 2, and a cancel leaves all zeros.
        EXPECT_EQ(driver.Project().ccfg.wValue, c.words);
        // After an OK exactly one header exists, the one named for the chip. Its text is what
        // BuildProjectHeaderFile makes from the chip's selected layout.
        for (const char* szName : {"KM4013_Sys.h", "KM40xx_Sys.h", "KM3001_Sys.h"}) {
            const bool bExpected = c.szHeader && std::string(szName) == c.szHeader;
            EXPECT_EQ(PathExists(header(szName).c_str()), bExpected) << szName;
        }
        if (c.szHeader) {
            EXPECT_EQ(TempDir::read(header(c.szHeader)),
                      BuildProjectHeaderFile(SelectedLayout(driver.Project())));
        }
    }
}

TEST_F(RegisterConfig, Km4025MtpOnAndOffLeavesTwoHeadersAndExistingOnesAlone) {
    // Chip 8 is the KM4025 of the table above. The existing KM4013_Sys.h must survive untouched,
    // and after MTP 16KB is turned on and then off again, KM40xx_Sys.h contains `_at_ 0x3ffb;`.
    driver.Project().nChipType = 8;
    std::filesystem::create_directories(hostDir.file("C51/INC/KMC4001"));
    hostDir.write("C51/INC/KMC4001/KM4013_Sys.h", "mine");
    driver.SetDialogRunner(clicking({{5030, 0}, {5030, 0}}));
    EXPECT_EQ(cap(1), 1);
    EXPECT_TRUE(driver.Project().bMtp16k);
    EXPECT_EQ(cap(1), 1);
    EXPECT_FALSE(driver.Project().bMtp16k);
    EXPECT_EQ(TempDir::read(header("KM4013_Sys.h")), "mine");
    EXPECT_NE(TempDir::read(header("KM40xx_Sys.h")).find("_at_ 0x3ffb;"), std::string::npos);

    // Without C51\INC no header is written, and nothing is said.
    std::filesystem::remove_all(hostDir.file("C51"));
    driver.SetDialogRunner(clicking({{5030, 0}}));
    EXPECT_EQ(cap(1), 1);
    EXPECT_FALSE(PathExists(hostDir.file("C51").c_str()));
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(RegisterConfig, Km4032AndKm3001KeepAPartialKindWhoseMirrorSaysFull) {
    const struct {
        uint32_t nChip;
        const char* szLockFull;
        const char* szLabel;
        uint16_t wProtection;
    } cases[] = {
        {4, "1", "Full Encrypt", 0xFF},
        {5, "1", "Full Encrypt", 0xFF},
        {5, "0", "Partial Encrypt", 0x89},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nChip) + " LOCK_FULL=" + c.szLockFull);
        // The stored record holds a partial kind (LOCK_BYTE=1) with a LOCK_FULL mirror. Chip 4 and
        // chip 5 with the mirror set both show Full Encrypt and put 0xFF in word 3. Chip 5 with
        // the mirror clear shows Partial Encrypt and puts 0x89 there.
        const std::string szStored = std::string("LOCK_BYTE=1\r\nLOCK_FULL=") + c.szLockFull;
        projectDir.write(kProjectOptionFile, "[KM40xxUIOpt]\r\nLOCK_ENABLE=1\r\n" + szStored +
                                                 "\r\nLOCK_END_SEC=9\r\n");
        driver.Project().nChipType = c.nChip;
        std::vector<std::string> labels;
        driver.SetDialogRunner([&](DialogModel& model) {
            model.Open();
            // The label is read right after Open, so it shows what the stored record loads into
            // the dialog before any click.
            labels.push_back(model.Control(dlg::kProtectionLabel).szText);
            return model.Command(dlg::kOk);
        });
        EXPECT_EQ(cap(1), 1);
        EXPECT_EQ(labels, std::vector<std::string>{c.szLabel});
        // An OK without changes writes the stored keys back exactly as they were read.
        EXPECT_NE(TempDir::read(optionFile()).find(szStored), std::string::npos);
        EXPECT_EQ(driver.Project().ccfg.wValue[3], c.wProtection);
    }
}

// An OK whose record cannot be saved says so and stores nothing: no block, no header.
TEST_F(RegisterConfig, OkThatCannotSaveTellsTheUserAndStoresNothing) {
    driver.Project().nChipType = 3;
    driver.SetDialogRunner([&](DialogModel& model) {
        model.Open();
        model.Command(1014);
        // The file turns into something nothing can be written over while the dialog is open.
        std::filesystem::remove(optionFile());
        std::filesystem::create_directory(optionFile());
        return model.Command(dlg::kOk);
    });
    // The failed save makes the hook return 0, and the option string stays as it was.
    EXPECT_EQ(cap(1), 0);
    EXPECT_STREQ(szOptions, "-S2 -B9600 -O1792");
    ASSERT_EQ(host.boxes.size(), 1u);
    // The usual text, the system's reason, the file.
    const std::string& szBox = host.boxes[0];
    // "Error|" plus "Access file failure.\n" is 27 characters. The character after them must not
    // be another newline, so a reason follows, and the last line is the option file's path.
    EXPECT_EQ(szBox.substr(0, 27), "Error|Access file failure.\n");
    EXPECT_GT(szBox.find('\n', 27), 27u) << szBox;
    EXPECT_EQ(szBox.substr(szBox.rfind('\n') + 1), optionFile());
    // The 1014 click never reaches the configuration words, and no KM4013 header is written.
    EXPECT_EQ(driver.Project().ccfg.wValue, (std::array<uint16_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(PathExists(header("KM4013_Sys.h").c_str()));
}

// KM4025's "MTP 16KB" and "Verify PRam" decide the next Load's layout and its verification: an
// OK that stored nothing must not change them either.
TEST_F(RegisterConfig, OkThatCannotSaveLeavesTheFlashSwitches) {
    driver.Project().nChipType = 8;
    driver.SetDialogRunner([&](DialogModel& model) {
        model.Open();
        model.Command(5030);
        model.Command(5031);
        std::filesystem::remove(optionFile());
        std::filesystem::create_directory(optionFile());
        return model.Command(dlg::kOk);
    });
    EXPECT_EQ(cap(1), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    // Both switches stay off, so the layout and checksum page keep their values with both off: the
    // option block at 0x7FFC and the last page 127.
    EXPECT_FALSE(driver.Project().bMtp16k);
    EXPECT_FALSE(driver.Project().bVerifyPram);
    EXPECT_EQ(SelectedLayout(driver.Project()).wOptionBlock, 0x7FFC);
    EXPECT_EQ(ChecksumLastPage(driver.Project()), 127);
}

TEST_F(RegisterConfig, FileProblemsAndNoChipOpenNoDialog) {
    int nOpened = 0;
    // Counts opened dialogs, and any open would end as OK; none of the three cases below may reach
    // it.
    driver.SetDialogRunner([&](DialogModel&) { return ++nOpened, kDialogOk; });
    // With no chip type (0), the hook refuses before any dialog.
    driver.Project().nChipType = 0;
    EXPECT_EQ(cap(1), 0);
    driver.Project().nChipType = 3;
    // An out-of-range value in the stored record is reported in one box naming the key and value,
    // and the dialog stays closed.
    projectDir.write(kProjectOptionFile, "[KM40xxUIOpt]\r\nLVR_SEL=9\r\n");
    EXPECT_EQ(cap(1), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].find("LVR_SEL=9 does not fit"), std::string::npos);
    std::filesystem::remove(optionFile());
    // With neither an option file nor a template, RunRegisterConfig itself reports
    // kTemplateMissing.
    std::filesystem::remove(szTemplate);
    uint32_t dwFlags = 0;
    EXPECT_EQ(
        RunRegisterConfig(driver.Project(), dwFlags, szProjectFile.c_str(), driver.DialogRunner()),
        kTemplateMissing);
    EXPECT_EQ(nOpened, 0);
    EXPECT_STREQ(szOptions, "-S2 -B9600 -O1792");
}

TEST_F(RegisterConfig, FlashDownloadSetupWarnsWhenNothingIsLeftToDo) {
    const struct {
        std::vector<int> clicks;
        int32_t nResult;
        const char* szOptionsAfter;
        uint32_t dwFlags;
        bool bWarning;
    } cases[] = {
        {{5003, 0}, 1, "-S2 -B9600 -O1536", 0x600, false},
        {{5003, 5004, 5005, 0}, 1, "-S2 -B9600 -O0", 0, true},
        // Cancel keeps the option string; the clicked bits stay in the driver.
        {{5005, 2}, 0, "-S2 -B9600 -O1792", 0x300, false},
    };
    // A made-up owner window that Init with kInitGroupHandles hands to the driver; the warning box
    // must be owned by it.
    auto* hwndHost = reinterpret_cast<zorn::platform::WindowHandle>(uintptr_t{0x1234});
    driver.Init(kInitGroupHandles | 10, hwndHost);
    for (const auto& c : cases) {
        // The dialog starts from the flags in -O1792 (0x700). After 5003 they are 0x600 (-O1536).
        // Clicking all three clears every flag, giving -O0 and the warning.
        std::snprintf(szOptions, sizeof szOptions, "-S2 -B9600 -O1792");
        host.boxes.clear();
        driver.SetDialogRunner(clicking({c.clicks}));
        EXPECT_EQ(cap(110), c.nResult);
        EXPECT_STREQ(szOptions, c.szOptionsAfter);
        EXPECT_EQ(driver.Settings().dwOptFlags, c.dwFlags);
        if (c.bWarning) {
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0], "Flash Download Warning|Nothing to do. All Download "
                                     "Functions are now disabled.");
            EXPECT_EQ(host.owners[0], hwndHost);
            EXPECT_EQ(host.types[0], zorn::platform::kMbIconWarning);
        } else {
            EXPECT_TRUE(host.boxes.empty());
        }
    }
    // Hands the driver a null owner again before the fixture ends.
    driver.Init(kInitGroupHandles | 10, nullptr);
}

TEST_F(RegisterConfig, TargetSettingsEditsTheTemplateAndAsksBeforeTakingNewSettings) {
    const struct {
        const char* szWhat;
        std::vector<int> clicks;
        int nAnswer;
        uint32_t dwFlags;
        bool bAsked;
        bool bTemplateSaved;
    } cases[] = {
        {"unchanged settings: no question", {1019, 0}, zorn::platform::kIdOk, 0x700, false, true},
        {"changed and taken", {5001, 0}, zorn::platform::kIdOk, 0x702, true, true},
        {"changed and refused", {5001, 0}, zorn::platform::kIdCancel, 0x700, true, true},
        {"dialog cancelled", {5001, 2}, zorn::platform::kIdOk, 0x700, false, false},
    };
    // These Init calls register the driver's menu and make pMenu point at its entries; the handler
    // of entry 0 opens Target Settings.
    driver.Init(kInitGroupStart, nullptr);
    zorn::agdi::MenuEntry* pMenu = nullptr;
    driver.Init(0x0307, &pMenu);
    driver.Project().nChipType = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // The template, settings and recorded boxes are reset for each case, so no case sees
        // another's result.
        hostDir.write("UV4/conf/zorn.ini", "[USBTOOL]\r\nDEV_NUM=1\r\n\r\n");
        driver.Settings() = DriverSettings{};
        host.boxes.clear();
        host.answer = c.nAnswer;
        driver.SetDialogRunner(clicking({c.clicks}));
        pMenu[0].pfnHandler(&pMenu[0]);
        // 5001 changes the flags to 0x702 only when the question is answered OK; a refused or
        // cancelled dialog keeps 0x700. The template gets the [KM40xxUIOpt] section whenever the
        // dialog ends with OK, even if the new values are refused. The project option file is
        // never created.
        EXPECT_EQ(driver.Settings().dwOptFlags, c.dwFlags);
        EXPECT_EQ(host.boxes.size(), c.bAsked ? 1u : 0u);
        if (c.bAsked) {
            EXPECT_EQ(host.boxes[0], "Target Monitor Notification|Configuration has been "
                                     "changed, take new values ?");
            EXPECT_EQ(host.types[0], zorn::platform::kMbOkCancel | zorn::platform::kMbIconWarning);
        }
        EXPECT_EQ(TempDir::read(szTemplate).find("[KM40xxUIOpt]") != std::string::npos,
                  c.bTemplateSaved);
        EXPECT_FALSE(PathExists(optionFile().c_str()));
    }
}

TEST_F(RegisterConfig, AdministratorPasswordIsASettingOfTheToolConfiguration) {
    // A password of 16 characters is refused with a message. An accepted one is stored under
    // [Administrator] only as a value prefixed pbkdf2-sha256:200000:, never as plain text, and the
    // built-in password then stops matching. Matching ignores case, as the upper-case form shows.
    EXPECT_TRUE(LoadAdminPassword().Matches("qz3917"));
    EXPECT_EQ(StoreAdminPassword("0123456789abcdef"), "the password must have 1 to 15 characters");
    EXPECT_EQ(StoreAdminPassword("New-Secret"), "");
    const std::string szConf = TempDir::read(szTemplate);
    EXPECT_EQ(szConf.find("New-Secret"), std::string::npos);
    EXPECT_NE(szConf.find("[Administrator]\r\nPASSWORD=pbkdf2-sha256:200000:"), std::string::npos);
    EXPECT_FALSE(LoadAdminPassword().Matches("qz3917"));
    EXPECT_TRUE(LoadAdminPassword().Matches("NEW-SECRET"));
}

} // namespace
