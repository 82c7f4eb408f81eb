// Where zorn finds its configuration, firmware and log: the folders searched in order, a named
// folder of any name, and a missing file named in the error.

#include "SimCli.hpp"

#include <filesystem>
#include <string>

namespace {

using zorn::test::SimCli;
using zorn::test::ZornRun;

namespace fs = std::filesystem;

// Each test builds its configuration folders with MakeConf and runs zorn through the inherited
// Zorn call; Fresh adds the settings for an emulator without firmware.
class ConfigCli : public SimCli {
protected:
    // A configuration folder with the sample files and, unless told otherwise, the firmware.
    std::string MakeConf(const std::string& szName, bool bFirmware = true) {
        // szName may hold slashes, as "xdg-config/zorn" does, so create_directories makes every
        // level; copy_file below throws if the file is already there, so each name serves once per
        // test.
        const fs::path folder = temp.file(szName);
        fs::create_directories(folder);
        const fs::path samples = fs::path(ZORN_SOURCE_ROOT) / "examples" / "conf";
        fs::copy_file(samples / "zorn.ini", folder / "zorn.ini");
        fs::copy_file(samples / "Zorn.conf", folder / "Zorn.conf");
        if (bFirmware) {
            fs::create_directories(folder / "Code");
            // The firmware comes from the Code folder beside the built program and lands at
            // Code/ZornFw.bin in the new folder; with bFirmware false that path stays missing,
            // which the last case of MissingFilesAreNamed names in its error.
            fs::copy_file(fs::path(ZORN_BIN).parent_path() / "Code" / "ZornFw.bin",
                          folder / "Code" / "ZornFw.bin");
        }
        return folder.string();
    }
    // An emulator in its boot loader, so that the flash needs the boot script and firmware.
    ZornRun Fresh(const std::string& args, const std::string& env = "") {
        // The state file and ZORN_SIM_FIRMWARE=none come first, and the caller's env text follows
        // them.
        return Zorn(args,
                    "ZORN_SIM_STATE=" + temp.file("state.bin") + " ZORN_SIM_FIRMWARE=none " + env);
    }
};

TEST_F(ConfigCli, FolderNamedFirstWins) {
    const std::string szUser = MakeConf("xdg-config/zorn");
    const std::string szEnv = MakeConf("from-env");
    const std::string szOption = MakeConf("from-option");
    const std::string szBuildTree =
        (fs::path(ZORN_BIN).parent_path() / "conf" / "zorn.ini").string();
    // The cases go down the order of precedence, each dropping the source that won the one before:
    // --conf over ZORN_CONF, ZORN_CONF over the user folder, the user folder over the build tree;
    // the last points XDG_CONFIG_HOME at "empty", which this test never creates, so only the build
    // tree is left.
    const struct {
        std::string args;
        std::string env;
        std::string szPath;
        std::string szFrom;
    } cases[] = {
        {"config --json --conf " + szOption, "ZORN_CONF=" + szEnv, szOption + "/zorn.ini",
         "--conf"},
        {"config --json", "ZORN_CONF=" + szEnv, szEnv + "/zorn.ini", "ZORN_CONF"},
        {"config --json", "", szUser + "/zorn.ini", "user configuration ($XDG_CONFIG_HOME)"},
        {"config --json", "XDG_CONFIG_HOME=" + temp.file("empty"), szBuildTree,
         "defaults beside the program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + " " + c.env);
        // The second argument starts with env, so the assignments in c.env, if any, go with this
        // run alone.
        const ZornRun run = Zorn(c.args, "env " + c.env);
        EXPECT_EQ(run.nExit, 0) << run.out << run.err;
        // For the first case the output must hold
        // {"config":{"path":"<szOption>/zorn.ini","from":"--conf"}}.
        EXPECT_NE(run.out.find("\"config\":{\"path\":\"" + c.szPath + "\",\"from\":\"" + c.szFrom +
                               "\"}"),
                  std::string::npos)
            << run.out;
    }
    // The log goes to the user's state folder, whichever configuration is used.
    const ZornRun text = Zorn("config", "env");
    EXPECT_NE(text.out.find("log        " + temp.file("xdg-state") + "/zorn/log"),
              std::string::npos)
        << text.out;
}

TEST_F(ConfigCli, FlashesWithAFolderOfAnyNameAndLogsToTheUsersStateFolder) {
    const std::string szConf = MakeConf("settings");
    // The emulator starts in its boot loader, so this flash needs the firmware from the folder
    // called "settings", a name that is neither zorn nor conf.
    const ZornRun flash =
        Fresh("flash --sim " + std::string(ZORN_TICKER_HEX) + " --chip KM4013 --conf " + szConf);
    ASSERT_EQ(flash.nExit, 0) << flash.out << flash.err;
    EXPECT_TRUE(fs::is_directory(temp.file("xdg-state/zorn/log")));
    EXPECT_FALSE(fs::exists(temp.file("log")));
    EXPECT_FALSE(fs::exists(szConf + "/log"));
}

TEST_F(ConfigCli, MissingFilesAreNamed) {
    const std::string szBare = MakeConf("no-firmware", false);
    // "empty" exists with nothing in it while "nowhere" is never created, so both a bare folder
    // and a missing one are covered; each message ends in ";" because only the first searched
    // place is checked.
    fs::create_directories(temp.file("empty"));
    const struct {
        std::string args;
        std::string szError;
    } cases[] = {
        {"flash --sim " + std::string(ZORN_TICKER_HEX) + " --chip KM4013 --conf " +
             temp.file("empty"),
         "zorn: error: no zorn.ini and Zorn.conf found (searched " + temp.file("empty") + ";"},
        {"bringup --sim --conf " + temp.file("nowhere"),
         "zorn: error: no zorn.ini and Zorn.conf found (searched " + temp.file("nowhere") + ";"},
        {"options --chip KM4013 --create --project-dir " + temp.path() + " --conf " +
             temp.file("empty"),
         "zorn: error: cannot open the template: no zorn.ini found (searched " +
             temp.file("empty") + ";"},
        {"flash --sim " + std::string(ZORN_TICKER_HEX) + " --chip KM4013 --conf " + szBare,
         "cannot read or write its code file " + szBare + "/Code/ZornFw.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Fresh gives the emulator no firmware, so the flash in the last case needs the code file
        // that szBare lacks.
        const ZornRun run = Fresh(c.args);
        EXPECT_EQ(run.nExit, 1) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.szError), std::string::npos) << run.out << run.err;
    }
}

} // namespace
