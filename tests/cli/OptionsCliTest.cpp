// zorn options run as a user runs it: a project folder with (or without) Km40ProjCfg.ini and a
// host folder with the template conf/zorn.ini.

#include "ZornProcess.hpp"

#include "Paths.hpp"
#include "RegisterConfig.hpp"
#include "RegisterDialog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using zorn::test::RunZorn;
using zorn::test::TempDir;
using zorn::test::ZornRun;

// Runs without standard input, so RunZorn feeds the program /dev/null.
ZornRun zorn(const TempDir& temp, const std::string& szEnv, const std::string& args) {
    return RunZorn(temp, szEnv, args);
}

// Each case gets new host and project folders and compares exact stdout on success or a substring
// of stderr on failure. It also checks whether Km40ProjCfg.ini exists afterwards.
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
         "{\"schema\":1,\"ok\":true,\"chip\":\"KM3001\",\"words\":{\"0x401C\":0,\"0x401D\":4,"
         "\"0x401E\":8,"
         "\"0x401F\":175},\"block\":\"000408AF\",\"block_address\":6140,"
         "\"settings\":{\"protect\":\"partial\",\"end_sector\":\"47\",\"lvw_interrupt\":\"off\","
         "\"lvr\":\"2.8v\",\"lvw\":\"7v\",\"watchdog\":\"off\",\"wdt_reset\":\"off\","
         "\"undervoltage_protect\":\"off\"}}\n",
         false},
        {"text, MTP 16KB moves KM4025's block", "[KM40xxUIOpt]\nWDT_BT_EN=1\nFCK_MODE=1\n", false,
         "--chip KM4025", 0,
         "chip KM4025, options from PROJECT/Km40ProjCfg.ini\n0x401C = 0x00\n0x401D = 0x20\n"
         "0x401E = 0x00\n0x401F = 0x00\noption block at 0x3FFC: 00200000\n"
         "settings: protect=off lvw-interrupt=off lvr=2.8v lvw=7v watchdog=off zornk-mod=on "
         "vcc-mode=off mtp16k=on verify-pram=off\n",
         false},
        {"missing file", nullptr, true, "--chip KM4013", 1, "Km40ProjCfg.ini does not exist",
         false},
        {"created from the template", nullptr, true, "--chip KMC4001 --create --json", 0,
         "{\"schema\":1,\"ok\":true,\"chip\":\"KMC4001\",\"words\":{\"0x401C\":128,\"0x401D\":0,"
         "\"0x401E\":0,"
         "\"0x401F\":127},\"block\":\"8000007F\",\"block_address\":16380,"
         "\"settings\":{\"protect\":\"full\",\"lvw_interrupt\":\"off\",\"lvr\":\"2.8v\","
         "\"lvw\":\"7v\",\"watchdog\":\"off\",\"wdt_reset\":\"off\",\"clock\":\"internal\","
         "\"spd2\":\"off\",\"mcd\":\"on\",\"xt_freq\":\"8-25mhz\",\"glitch_filter\":\"20ns\","
         "\"ext_clock_mode\":\"crystal\"}}\n",
         true},
        {"no template", nullptr, false, "--chip KM4013 --create", 1, "cannot open the template",
         false},
        {"unknown chip", "", false, "--chip KM9", 1, "unknown chip 'KM9'", false},
        {"a value wider than its field", "[KM40xxUIOpt]\nLVR_SEL=255\n", false, "--chip KM4013", 1,
         "Km40ProjCfg.ini: option LVR_SEL=255 does not fit its field (0 to 3) on KM4013", false},
        {"protection switch out of range", "[KM40xxUIOpt]\nLOCK_ENABLE=0x100\n", false,
         "--chip KM4013 --json", 1, "option LOCK_ENABLE=0x100 does not fit its field (0 to 255)",
         false},
    };
    // --create copies this text, and the created case expects the project file to equal it byte
    // for byte.
    const std::string szTemplate = "[USBTOOL]\nDEV_NUM=1\n[KM40xxUIOpt]\nMCD_EN=1\nLOCK_ENABLE=1\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        TempDir host;
        TempDir project;
        // Only cases with bTemplate get conf/zorn.ini under the host folder. That folder is what
        // ZORN_HOST_DIR names below, so the "no template" case finds nothing to copy.
        if (c.bTemplate) {
            std::filesystem::create_directories(host.file("conf"));
            host.write("conf/zorn.ini", szTemplate);
        }
        // The unknown-chip case passes "", which still writes an empty file, whereas a null
        // pointer writes none.
        if (c.szProjectFile) {
            project.write("Km40ProjCfg.ini", c.szProjectFile);
        }
        const ZornRun run = zorn(project, "ZORN_HOST_DIR=" + host.path(),
                                 "options " + c.args + " --project-dir " + project.path());
        // Streaming stderr on a wrong exit code shows why the run failed.
        EXPECT_EQ(run.nExit, c.nExit) << run.err;
        if (c.nExit == 0) {
            std::string expected = c.expected;
            // The text output names the project file by full path, so the PROJECT placeholder (7
            // characters) is swapped for this case's temporary folder.
            const size_t nAt = expected.find("PROJECT");
            if (nAt != std::string::npos) {
                expected.replace(nAt, 7, project.path());
            }
            EXPECT_EQ(run.out, expected);
        } else {
            // On failure only a fragment of stderr is compared, so message prefixes may change
            // without breaking the test.
            EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        }
        const std::string szFile = project.file("Km40ProjCfg.ini");
        // The file must exist only if the case wrote it or --create made it, so a failing
        // --create, as in the "no template" case, must leave no file behind.
        EXPECT_EQ(std::filesystem::exists(szFile), c.szProjectFile || c.bCreated);
        if (c.bCreated) {
            EXPECT_EQ(TempDir::read(szFile), szTemplate);
        }
    }
}

} // namespace

namespace {

// What the dialog's OK stores for a user who makes the same choices by hand: the record file and
// the header, in a host and project folder of their own.
struct Stored {
    // Contents of Km40ProjCfg.ini after the run.
    std::string szRecord;
    // Every header file's name and contents, joined by headersIn.
    std::string szHeaders;
};

// Joins name:contents of each file in the host's C51/INC/KMC4001 folder, giving "" when the folder
// does not exist, so "" means no headers were written.
std::string headersIn(const TempDir& host) {
    std::string szAll;
    const std::filesystem::path folder = host.file("C51/INC/KMC4001");
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            szAll += entry.path().filename().string() + ":" + TempDir::read(entry.path().string());
        }
    }
    return szAll;
}

// Both runners get the same layout: a tool configuration with CRLF line ends at UV4/conf/zorn.ini,
// an empty C51/INC for headers, and the record in the project folder.
void prepare(const TempDir& host, const TempDir& project, const std::string& szRecord) {
    std::filesystem::create_directories(host.file("UV4/conf"));
    std::filesystem::create_directories(host.file("C51/INC"));
    host.write("UV4/conf/zorn.ini", "[USBTOOL]\r\nDEV_NUM=1\r\n");
    project.write("Km40ProjCfg.ini", szRecord);
}

// Runs the Register Config dialog in process with a user script that returns the end code of the
// dialog. It expects the run to end with 1, then returns what was stored.
Stored byDialog(const std::string& szRecord, uint32_t nChip,
                const std::function<int(DialogModel&)>& user) {
    TempDir host;
    TempDir project;
    prepare(host, project, szRecord);
    // Points the dialog code at host/UV4, the same folder byCli passes through ZORN_HOST_DIR, so
    // both runners read and write the same layout.
    SetModulePathOverride(host.file("UV4").c_str());
    ProjectState state;
    state.nChipType = nChip;
    uint32_t dwFlags = 0;
    const int32_t nEnd = zorn::debugger::RunRegisterConfig(
        state, dwFlags, project.file("p.uvproj").c_str(), [&](DialogModel& model) {
            model.Open();
            return user(model);
        });
    // Clearing the override keeps later dialog runs from using this test's deleted folder.
    SetModulePathOverride(nullptr);
    EXPECT_EQ(nEnd, 1);
    return {TempDir::read(project.file("Km40ProjCfg.ini")), headersIn(host)};
}

// Does the same change through `zorn options` in separate folders, with szInput on standard input,
// and requires exit code 0.
Stored byCli(const std::string& szRecord, const std::string& args, const std::string& szInput) {
    TempDir host;
    TempDir project;
    prepare(host, project, szRecord);
    const ZornRun run = RunZorn(project, "ZORN_HOST_DIR=" + host.file("UV4"),
                                "options " + args + " --project-dir " + project.path(), szInput);
    EXPECT_EQ(run.nExit, 0) << run.err;
    return {TempDir::read(project.file("Km40ProjCfg.ini")), headersIn(host)};
}

// Clicks in order, then OK.
std::function<int(DialogModel&)> clicks(std::vector<int> ids) {
    // The ids are copied into the lambda because it outlives this call; the value OK returns
    // becomes the end code of the dialog.
    return [ids](DialogModel& model) {
        for (int nId : ids) {
            model.Command(nId);
        }
        return model.Command(dlg::kOk);
    };
}

// Each case makes one change through the command line and again by hand in the dialog, and the
// stored record and headers must match byte for byte. Requiring non-empty headers stops two runs
// that both write nothing from passing.
TEST(CliOptionsSet, StoresWhatTheDialogsOkStores) {
    const struct {
        const char* szWhat;
        const char* szRecord;
        uint32_t nChip;
        std::string args;
        std::function<int(DialogModel&)> user;
        // Left empty, RunZorn gives the program /dev/null as standard input.
        std::string szInput = ""; // standard input
    } cases[] = {
        {"KM4013 protection and watchdog", "[KM40xxUIOpt]\r\nLVR_SEL=2\r\n", 3,
         "--chip KM4013 --set protect=full --set watchdog=on --set wdt-reset=on --set lvr=3.8V",
         clicks({1014, 5007, 1019, 1021, 5014})},
        {"KMC4001 partial with sectors and an external crystal", "", 1,
         "--chip kmc4001 --set protect=partial --set start-sector=2 --set end-sector=44"
         " --set clock=external --set xt-freq=25-48MHz --set glitch-filter=10ns",
         [](DialogModel& model) {
             for (int nId : {1014, 5008, 5020, 5024, 5026}) {
                 model.Command(nId);
             }
             // Types the same start and end sector numbers that the command line sets with --set.
             model.TextChanged(5009, "2");
             model.TextChanged(5010, "44");
             return model.Command(dlg::kOk);
         }},
        {"KM4025 MTP 16KB moves the header", "", 8, "--chip KM4025 --set mtp16k=on",
         clicks({5030})},
        {"KM4015 partial and 2.8V through the administrator path", "", 7,
         "--chip KM4015 --set protect=partial --set end-sector=20 --set lvr=2.8V "
         "--admin-password",
         [](DialogModel& model) {
             // Never called: the loop below plays the chip-7 case through nested dialogs and
             // passes this function over.
             auto& dialog = static_cast<RegisterDialog&>(model);
             // The login and the settings dialog are played by the runner below.
             (void)dialog;
             return kDialogOk;
         },
         "QZ3917\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const Stored cli = byCli(c.szRecord, c.args, c.szInput);
        Stored dialog;
        // The administrator case opens further dialogs from inside the main one, so it needs a
        // script that tells dialogs apart.
        if (c.nChip == 7) {
            // Ctrl+F12, the password, then "Partial Encrypt", end sector 20 and "2.8V".
            std::vector<std::function<int(DialogModel&)>> nested = {
                [](DialogModel& login) {
                    login.TextChanged(dlg::kPassword, "qz3917");
                    return login.Command(dlg::kLogin);
                },
                [](DialogModel& settings) {
                    settings.Command(dlg::kSettingsPartial);
                    settings.TextChanged(dlg::kSettingsEnd, "20");
                    settings.Command(dlg::kSettings28V);
                    return settings.Command(dlg::kOk);
                }};
            // nNext gives each dialog that is not resource 5020 the next handler in order, so the
            // login must open before the settings dialog.
            size_t nNext = 0;
            dialog = byDialog(c.szRecord, c.nChip, [&](DialogModel& model) {
                if (model.Design().nResource != 5020) {
                    return nested[nNext++](model);
                }
                // Control is pressed first so that the F12 press that follows is filtered as the
                // chord; KeyCommand runs only when the filter reports a command.
                model.FilterKey({KeyEvent::Down, kVkControl}, 0);
                if (model.FilterKey({KeyEvent::Down, kVkF12}, 0) == KeyAction::Command) {
                    model.KeyCommand();
                }
                // OK is pressed on the main dialog after the nested dialogs have returned, so
                // their choices are stored.
                return model.Command(dlg::kOk);
            });
        } else {
            dialog = byDialog(c.szRecord, c.nChip, c.user);
        }
        EXPECT_EQ(cli.szRecord, dialog.szRecord);
        EXPECT_EQ(cli.szHeaders, dialog.szHeaders);
        // A non-empty comparison guards against both runs producing no headers.
        EXPECT_NE(cli.szHeaders, "");
    }
}

// Each refused request must leave the record unchanged and write no headers. Exit code 1 is the
// default, and the case that puts a password on the command line expects 2 and names the password
// in its error.
TEST(CliOptionsSet, RefusesWhatTheDialogCannotDo) {
    const struct {
        std::string args;
        const char* szError;
        std::string szInput = ""; // standard input
        int nExit = 1;
    } cases[] = {
        {"--chip KM4013 --set lvr=2.9V",
         "'lvr=2.9V': the KM4013 Register Config dialog allows lvr=2.8v|3.0v|3.5v|3.8v"},
        {"--chip KM2022 --set lvw=9V", "allows lvw=4.2v|4.5v"},
        {"--chip KM4002 --set lvw=7V", "unknown setting 'lvw=7V' for the KMEVK1 Register Config"},
        {"--chip KM4013 --set start-sector=3", "unknown setting"},
        {"--chip KM4013 --set end-sector=256", "allows end-sector=0..255"},
        {"--chip KM4032 --set protect=partial", "need --admin-password"},
        {"--chip KM4032 --set protect=partial --admin-password",
         "the administrator password is wrong", "nope\n"},
        {"--chip KM4032 --set protect=partial --admin-password",
         "--admin-password: no password on standard input"},
        // A password is never taken from the command line, where others could see it.
        {"--chip KM4032 --set protect=partial --admin-password QZ3917", "QZ3917", "", 2},
        {"--chip KM4013 --set end-sector=5", "end-sector needs partial protection"},
        {"--chip KM4013 --set wdt-reset=on", "wdt-reset cannot be changed now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir host;
        TempDir project;
        // A known record lets the test prove a refusal leaves the file byte-identical.
        prepare(host, project, "[KM40xxUIOpt]\r\nLVD_EN=0\r\n");
        const std::string szBefore = TempDir::read(project.file("Km40ProjCfg.ini"));
        const ZornRun run =
            RunZorn(project, "ZORN_HOST_DIR=" + host.file("UV4"),
                    "options " + c.args + " --project-dir " + project.path(), c.szInput);
        EXPECT_EQ(run.nExit, c.nExit);
        // The error is matched as a substring, and stderr is streamed so a wrong message shows in
        // full.
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << run.err;
        EXPECT_EQ(TempDir::read(project.file("Km40ProjCfg.ini")), szBefore);
        // No header files may appear under the host when a request is refused.
        EXPECT_EQ(headersIn(host), "");
    }
}

// The administrator password is set from standard input and stored derived, and a project file
// made from the template never carries it: project folders are shared, the host's tools folder
// is not.
TEST(CliOptionsSet, AdministratorPasswordStaysInTheToolConfiguration) {
    TempDir host;
    TempDir project;
    std::filesystem::create_directories(host.file("UV4/conf"));
    host.write("UV4/conf/zorn.ini", "[USBTOOL]\r\nDEV_NUM=1\r\n[KM40xxUIOpt]\r\nWDT_EN=1\r\n");
    const std::string szEnv = "ZORN_HOST_DIR=" + host.file("UV4");
    // With no input, RunZorn gives /dev/null, and the command reports an empty standard input as
    // this exact error.
    EXPECT_EQ(RunZorn(project, szEnv, "admin-password").err,
              "zorn: error: no password on standard input\n");
    const ZornRun set = RunZorn(project, szEnv, "admin-password", "New-Secret\n");
    ASSERT_EQ(set.nExit, 0) << set.err;
    const std::string szConf = TempDir::read(host.file("UV4/conf/zorn.ini"));
    // The stored value must carry the pbkdf2-sha256 prefix, and the next check proves the plain
    // password is absent.
    EXPECT_NE(szConf.find("[Administrator]\r\nPASSWORD=pbkdf2-sha256:"), std::string::npos);
    EXPECT_EQ(szConf.find("New-Secret"), std::string::npos);
    // More sections after it are still copied.
    host.write("UV4/conf/zorn.ini", szConf + "[ChipType]\r\n0x00=A\r\n");

    const std::string args = "options --chip KM4032 --create --set protect=partial "
                             "--set end-sector=5 --admin-password --project-dir " +
                             project.path();
    // The password that worked before is now refused with exit 1.
    EXPECT_EQ(RunZorn(project, szEnv, args, "qz3917\n").nExit, 1);
    // An upper-cased form of the new password is accepted, so the comparison ignores case.
    const ZornRun edit = RunZorn(project, szEnv, args, "NEW-SECRET\n");
    EXPECT_EQ(edit.nExit, 0) << edit.err;
    const std::string szProject = TempDir::read(project.file("Km40ProjCfg.ini"));
    // The project file, created from the template, must hold neither the section nor the password
    // key.
    EXPECT_EQ(szProject.find("Administrator"), std::string::npos) << szProject;
    EXPECT_EQ(szProject.find("PASSWORD"), std::string::npos) << szProject;
    EXPECT_NE(szProject.find("LOCK_END_SEC=5"), std::string::npos) << szProject;
    // The section after [Administrator] still reaches the project file, with its CRLF kept.
    EXPECT_NE(szProject.find("[ChipType]\r\n0x00=A"), std::string::npos) << szProject;
}

} // namespace
