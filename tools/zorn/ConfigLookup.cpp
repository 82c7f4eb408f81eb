/*
 * Works out where zorn takes zorn.ini, the boot script Zorn.conf, the Code folder and the log
 * folder from, then checks and passes on what it found. LookUpConfig builds the searched list
 * either from one folder the user named or from the platform's user, system and program-relative
 * folders, and takes each file from the first folder holding it. ConfigProblem checks that result
 * against what a command needs, and MakeConfigPersonal may switch zorn.ini to a copy in the user's
 * folder. ApplyConfig passes the paths to SetHostFiles, and UseConfig runs lookup, check and apply
 * in that order.
 */
#include "ConfigLookup.hpp"

#include "CliOutput.hpp"

#include "Paths.hpp"

#include <cstdlib>
#include <filesystem>

namespace zorn::cli {

namespace {

constexpr const char* kConfigName = "zorn.ini";
constexpr const char* kScriptName = "Zorn.conf";

std::string environment(const char* szName) {
    const char* szValue = std::getenv(szName);
    // An unset variable and one set to an empty value both come back as "", so every caller treats
    // them alike as not given.
    return szValue ? szValue : "";
}

#ifndef _WIN32
// An XDG base folder counts only as an absolute path; a relative one is ignored, as the base
// directory rules say.
std::string xdgFolder(const char* szName) {
    const std::string szValue = environment(szName);
    // For example, XDG_CONFIG_HOME=cfg yields "", so the caller falls back to HOME.
    return !szValue.empty() && szValue[0] == '/' ? szValue : "";
}
#endif

std::string join(const std::string& szFolder, const char* szName) {
    return szFolder + kPathSeparator + szName;
}

// An absolute, normalised path, so that `zorn config` shows where the files really are.
std::string absolute(const std::string& szPath) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(szPath, error);
    // When the path cannot be made absolute, the text is returned unchanged rather than failing
    // the lookup. lexically_normal turns "a/./b/../c" into "a/c".
    return error ? szPath : path.lexically_normal().string();
}

// The folder named first among the explicit settings, if any.
bool explicitFolder(const std::string& szConfOption, ConfigFolder& folder) {
    const std::string szConfEnv = environment("ZORN_CONF");
    const std::string szHostEnv = environment("ZORN_HOST_DIR");
    // Only the first non-empty setting counts, in the order option, ZORN_CONF, ZORN_HOST_DIR; the
    // reason becomes the setting's name.
    if (!szConfOption.empty()) {
        folder = {absolute(szConfOption), "--conf"};
    } else if (!szConfEnv.empty()) {
        folder = {absolute(szConfEnv), "ZORN_CONF"};
    } else if (!szHostEnv.empty()) {
        folder = {join(absolute(szHostEnv), "conf"), "ZORN_HOST_DIR"};
    } else {
        return false;
    }
    return true;
}

// The order is the precedence, because findFile stops at the first match. The three
// program-relative folders are always appended, so the list is never empty, and LookUpConfig
// relies on that when it uses front().
std::vector<ConfigFolder> implicitFolders() {
    std::vector<ConfigFolder> folders;
#ifdef _WIN32
    if (const std::string szAppData = environment("APPDATA"); !szAppData.empty()) {
        folders.push_back({join(szAppData, "zorn"), "user configuration (%APPDATA%)"});
    }
    if (const std::string szProgramData = environment("PROGRAMDATA"); !szProgramData.empty()) {
        folders.push_back({join(szProgramData, "zorn"), "system configuration (%PROGRAMDATA%)"});
    }
#else
    if (const std::string szXdg = xdgFolder("XDG_CONFIG_HOME"); !szXdg.empty()) {
        folders.push_back({join(szXdg, "zorn"), "user configuration ($XDG_CONFIG_HOME)"});
    } else if (const std::string szHome = environment("HOME"); !szHome.empty()) {
        folders.push_back({szHome + "/.config/zorn", "user configuration (~/.config)"});
    }
    folders.push_back({"/etc/zorn", "system configuration"});
#endif
    const std::string szProgram = GetModulePath().Str();
    folders.push_back({join(szProgram, "conf"), "defaults beside the program"});
    folders.push_back({CombinePath(szProgram.c_str(), "UV4/conf").Str(),
                       "defaults beside the program (µVision tree)"});
    folders.push_back(
        {CombinePath(szProgram.c_str(), "../share/zorn").Str(), "installed defaults"});
    return folders;
}

// A directory that happens to be named like the file is skipped. An empty ConfigFile, with an
// empty szPath, means that no folder had the file.
ConfigFile findFile(const std::vector<ConfigFolder>& folders, const char* szName) {
    for (const ConfigFolder& folder : folders) {
        const std::string szPath = join(folder.szPath, szName);
        if (PathExists(szPath.c_str()) && !IsDirectory(szPath.c_str())) {
            return {szPath, folder.szReason};
        }
    }
    return {};
}

// Code beside the boot script; for a conf folder without one, µVision's sibling Code.
std::string codeFolder(const std::string& szScriptFolder) {
    const std::string szInside = join(szScriptFolder, "Code");
    const size_t nLast = szScriptFolder.find_last_of("\\/");
    const std::string szName =
        nLast == std::string::npos ? szScriptFolder : szScriptFolder.substr(nLast + 1);
    // OR-ing 0x20 lowercases ASCII letters, so "conf", "Conf" and "CONF" all match.
    const bool bConf = szName.size() == 4 && (szName[0] | 0x20) == 'c' &&
                       (szName[1] | 0x20) == 'o' && (szName[2] | 0x20) == 'n' &&
                       (szName[3] | 0x20) == 'f';
    // An existing Code inside always wins. For a folder with another name, Code inside is returned
    // even if it does not exist. For example, /x/UV4/conf without Code gives /x/UV4/Code.
    if (IsDirectory(szInside.c_str()) || !bConf) {
        return szInside;
    }
    return join(GetDirPart(szScriptFolder.c_str()).Str(), "Code");
}

} // namespace

ConfigLookup LookUpConfig(const std::string& szConfOption) {
    ConfigLookup lookup;
    ConfigFolder chosen;
    if (explicitFolder(szConfOption, chosen)) {
        lookup.searched = {chosen};
    } else {
        lookup.searched = implicitFolders();
        // rfind(prefix, 0) == 0 is a prefix test. szUserFolder is set only when the first implicit
        // folder is a user one, so with a named folder it stays empty and MakeConfigPersonal does
        // nothing.
        if (lookup.searched.front().szReason.rfind("user", 0) == 0) {
            lookup.szUserFolder = lookup.searched.front().szPath;
        }
    }
    lookup.config = findFile(lookup.searched, kConfigName);
    // The two files are looked up independently, so they may come from different folders.
    lookup.bootScript = findFile(lookup.searched, kScriptName);
    // Without Zorn.conf, the Code folder is derived from the first searched folder.
    const std::string szScriptFolder = lookup.bootScript.szPath.empty()
                                           ? lookup.searched.front().szPath
                                           : GetDirPart(lookup.bootScript.szPath.c_str()).Str();
    lookup.szCodeFolder = codeFolder(szScriptFolder);
#ifdef _WIN32
    if (const std::string szLocal = environment("LOCALAPPDATA"); !szLocal.empty()) {
        lookup.szLogFolder = szLocal + "\\zorn\\log";
        lookup.szLogReason = "user state (%LOCALAPPDATA%)";
    }
#else
    // The same rule as for the user configuration applies: an absolute XDG_STATE_HOME, else HOME.
    // When neither is usable the log folder stays empty, and ConfigProblem reports that for a
    // bring-up.
    if (const std::string szXdg = xdgFolder("XDG_STATE_HOME"); !szXdg.empty()) {
        lookup.szLogFolder = szXdg + "/zorn/log";
        lookup.szLogReason = "user state ($XDG_STATE_HOME)";
    } else if (const std::string szHome = environment("HOME"); !szHome.empty()) {
        lookup.szLogFolder = szHome + "/.local/state/zorn/log";
        lookup.szLogReason = "user state (~/.local/state)";
    }
#endif
    return lookup;
}

const char* const kConfOptionHelp =
    "Folder of any name holding zorn.ini, the boot script Zorn.conf and its Code folder "
    "(default: ZORN_CONF, else the user's, the system's or the installed configuration; "
    "`zorn config` shows which)";

// ToolConfig needs only zorn.ini, while BringUp needs both files and a log folder. For example:
// "no zorn.ini and Zorn.conf found (searched /a, /b; zorn config shows why)".
std::string ConfigProblem(const ConfigLookup& lookup, ConfigNeed need) {
    const bool bBringUp = need == ConfigNeed::BringUp;
    std::string szMissing;
    for (const auto& [pFile, szName] :
         {std::pair{&lookup.config, kConfigName}, std::pair{&lookup.bootScript, kScriptName}}) {
        // The pointer comparison singles out zorn.ini, which every need requires.
        if (pFile->szPath.empty() && (bBringUp || pFile == &lookup.config)) {
            szMissing += std::string(szMissing.empty() ? "" : " and ") + szName;
        }
    }
    if (!szMissing.empty()) {
        std::string szFolders;
        for (const ConfigFolder& folder : lookup.searched) {
            szFolders += (szFolders.empty() ? "" : ", ") + folder.szPath;
        }
        return "no " + szMissing + " found (searched " + szFolders + "; zorn config shows why)";
    }
#ifdef _WIN32
    const char* szStateHint = "set LOCALAPPDATA";
#else
    const char* szStateHint = "set XDG_STATE_HOME or HOME";
#endif
    // The log folder is checked only once both files are found, so a missing file is reported
    // first.
    if (bBringUp && lookup.szLogFolder.empty()) {
        return std::string("no folder for the log: ") + szStateHint;
    }
    return "";
}

std::string MakeConfigPersonal(ConfigLookup& lookup) {
    // Nothing is done when there is no user folder, no zorn.ini, or the zorn.ini in use already
    // sits in the user folder.
    if (lookup.szUserFolder.empty() || lookup.config.szPath.empty() ||
        GetDirPart(lookup.config.szPath.c_str()).Str() == lookup.szUserFolder) {
        return "";
    }
    const std::string szCopy = join(lookup.szUserFolder, kConfigName);
    std::error_code error;
    std::filesystem::create_directories(lookup.szUserFolder, error);
    if (!error) {
        // With the default copy options, copy_file reports an error when the destination already
        // exists, and that error is returned as text.
        std::filesystem::copy_file(lookup.config.szPath, szCopy, error);
    }
    if (error) {
        return "cannot copy " + lookup.config.szPath + " to " + szCopy + ": " + error.message();
    }
    // front() is the user folder here, because szUserFolder is only set from it.
    lookup.config = {szCopy, lookup.searched.front().szReason};
    return "";
}

void ApplyConfig(const ConfigLookup& lookup) {
    SetHostFiles(
        {lookup.config.szPath, lookup.bootScript.szPath, lookup.szCodeFolder, lookup.szLogFolder});
}

// The result is the exit code: 0, or the value fail returns for the problem text.
int UseConfig(const std::string& szConfOption, ConfigNeed need) {
    const ConfigLookup lookup = LookUpConfig(szConfOption);
    if (const std::string szProblem = ConfigProblem(lookup, need); !szProblem.empty()) {
        return fail(szProblem);
    }
    ApplyConfig(lookup);
    return 0;
}

} // namespace zorn::cli
