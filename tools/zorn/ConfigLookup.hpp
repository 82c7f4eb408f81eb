#pragma once
// Where an installed `zorn` finds its tool configuration (zorn.ini), boot script (Zorn.conf) and
// the script's firmware files, and where it keeps its log. Folders are searched in this order:
//   --conf DIR, ZORN_CONF, ZORN_HOST_DIR/conf   named by the user: the only folder searched
//   the user's      $XDG_CONFIG_HOME/zorn (~/.config/zorn), %APPDATA%\zorn
//   the system's    /etc/zorn, %PROGRAMDATA%\zorn
//   the defaults    conf beside the program (the build tree), UV4\conf beside zorn.exe (the zip),
//                   ../share/zorn from the program (the .deb's /usr/share/zorn)
// Each file comes from the first folder that has it. The firmware files live in the Code folder
// of the boot script's folder (for a folder named conf, its sibling Code, as in µVision's tree).
// The log goes to $XDG_STATE_HOME/zorn/log (~/.local/state/zorn/log), %LOCALAPPDATA%\zorn\log.

#include <string>
#include <vector>

namespace zorn::cli {

struct ConfigFolder {
    std::string szPath;
    std::string szReason; // why it is searched: "--conf", "user configuration", ...
};

struct ConfigFile {
    std::string szPath; // empty: found in no folder
    std::string szReason;
};

struct ConfigLookup {
    std::vector<ConfigFolder> searched;
    std::string szUserFolder; // the user's own folder; empty when a folder was named
    ConfigFile config;        // zorn.ini
    ConfigFile bootScript;    // Zorn.conf
    std::string szCodeFolder;
    std::string szLogFolder; // empty: neither the state folder nor a home is known
    std::string szLogReason;
};

// Searches with the --conf option's value (empty: not given).
ConfigLookup LookUpConfig(const std::string& szConfOption);

// What a command needs: the tool configuration alone (project options), or everything a bring-up
// reads and writes.
enum class ConfigNeed { ToolConfig, BringUp };

// What is missing, naming the folders searched; empty when the command has what it needs.
std::string ConfigProblem(const ConfigLookup& lookup, ConfigNeed need);

// Hands the places found to the driver; what was not found stays below the host folder.
void ApplyConfig(const ConfigLookup& lookup);

// For a change to zorn.ini: a copy of a shared one (system, installed) in the user's folder
// becomes the one in use. "" on success, else what failed.
std::string MakeConfigPersonal(ConfigLookup& lookup);

// Looks up and hands the places to the driver: 0, or the exit code after the error is printed.
int UseConfig(const std::string& szConfOption, ConfigNeed need);

// The --conf option's help.
extern const char* const kConfOptionHelp;

} // namespace zorn::cli
