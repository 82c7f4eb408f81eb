/*
 * Locates the host folder and the driver's files below it, and offers small path utilities. One
 * mutex guards both the module-path override and the HostFiles settings. GetModulePath and the
 * Host* getters read those settings under it and fall back to the executable's own folder.
 * CombinePath joins a folder with a relative path and folds "." and ".." by splitting the text
 * into separator-tagged components. CreateAllDirectories creates parents first by recursion, and
 * the existence checks treat a null or empty path as absent.
 */
#include "Paths.hpp"

#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Guards overrideFolder and hostFiles, the two settings the setters below replace and the getters
// read.
std::mutex overrideMutex;
std::string overrideFolder;
HostFiles hostFiles;

bool isSeparator(char ch) {
    return ch == '\\' || ch == '/';
}

std::string executablePath() {
#ifdef _WIN32
    char szPath[MAX_PATH + 1] = {};
    const DWORD nLength = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    // nLength is the count of characters written, or 0 on failure, which gives an empty path.
    return std::string(szPath, nLength);
#else
    std::vector<char> buffer(4096);
    // One byte is held back because readlink does not terminate the text; a failure yields an
    // empty string, which GetModulePath then returns as it is.
    const ssize_t nLength = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return nLength > 0 ? std::string(buffer.data(), static_cast<size_t>(nLength)) : std::string();
#endif
}

int makeFolder(const char* szPath) {
#ifdef _WIN32
    return _mkdir(szPath);
#else
    return mkdir(szPath, 0777);
#endif
}

} // namespace

void SetModulePathOverride(const char* szFolder) {
    std::lock_guard lock(overrideMutex);
    overrideFolder = szFolder ? szFolder : "";
}

C_CLString GetModulePath() {
    {
        std::lock_guard lock(overrideMutex);
        if (!overrideFolder.empty()) {
            return C_CLString(overrideFolder);
        }
    }
    const std::string szExe = executablePath();
    // With no separator the whole path is returned unchanged, an empty one included.
    const size_t nLast = szExe.find_last_of("\\/");
    return C_CLString(nLast == std::string::npos ? szExe : szExe.substr(0, nLast));
}

void SetHostFiles(const HostFiles& files) {
    std::lock_guard lock(overrideMutex);
    hostFiles = files;
}

namespace {

// The set place, or the one below the host folder.
C_CLString hostPlace(std::string HostFiles::*member, std::initializer_list<const char*> layout) {
    {
        std::lock_guard lock(overrideMutex);
        if (!(hostFiles.*member).empty()) {
            return C_CLString(hostFiles.*member);
        }
    }
    // The lock is released before this call because GetModulePath takes the same non-recursive
    // mutex. With no override and a module path of /opt/x, HostConfigFile yields
    // /opt/x/conf/zorn.ini on POSIX.
    std::string szPath = GetModulePath().Str();
    for (const char* szPart : layout) {
        szPath += kPathSeparator;
        szPath += szPart;
    }
    return C_CLString(szPath);
}

} // namespace

C_CLString HostConfigFile() {
    return hostPlace(&HostFiles::szConfigFile, {"conf", "zorn.ini"});
}

C_CLString HostBootScript() {
    return hostPlace(&HostFiles::szBootScript, {"conf", "Zorn.conf"});
}

C_CLString HostCodeFolder() {
    return hostPlace(&HostFiles::szCodeFolder, {"Code"});
}

C_CLString HostLogFolder() {
    return hostPlace(&HostFiles::szLogFolder, {"log"});
}

bool PathExists(const char* szPath) {
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as absent.
    return szPath && *szPath && stat(szPath, &info) == 0;
}

bool IsDirectory(const char* szPath) {
    struct stat info {};
    return szPath && *szPath && stat(szPath, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

bool SameFile(const char* szFirst, const char* szSecond) {
    std::error_code error;
    // The error_code overload keeps a missing path from throwing; equivalent then reports false.
    return szFirst && szSecond && *szFirst && *szSecond &&
           std::filesystem::equivalent(szFirst, szSecond, error);
}

int CreateAllDirectories(const char* szPath) {
    if (!szPath || !*szPath) {
        return -1;
    }
    if (PathExists(szPath)) {
        return 0;
    }
    // Parents first. Both separators split levels, so POSIX paths and mixed Windows paths work.
    const std::string szFull = szPath;
    const size_t nLast = szFull.find_last_of("\\/");
    // nLast > 0 keeps "/a" from recursing on an empty parent. The parent's own result is not
    // checked, because the final mkdir below reports any failure.
    if (nLast != std::string::npos && nLast > 0) {
        CreateAllDirectories(szFull.substr(0, nLast).c_str());
    }
    // A failed mkdir still counts as success when a folder is there afterwards, as for "a/b/",
    // whose parent call has already made "a/b".
    return makeFolder(szPath) == 0 || IsDirectory(szPath) ? 0 : -1;
}

C_CLString CombinePath(const char* szFolder, const char* szRelative) {
    const std::string szRel = szRelative ? szRelative : "";
    // A colon anywhere marks the path as absolute, on POSIX too; a leading '/' does so only off
    // Windows.
    const bool bAbsolute = szRel.find(':') != std::string::npos
#ifndef _WIN32
                           || (!szRel.empty() && szRel[0] == '/')
#endif
        ;
    if (bAbsolute) {
        return C_CLString(szRel);
    }
    std::string szJoined = szFolder ? szFolder : "";
    // Folder "conf" and "x.ini" become "conf/x.ini" on POSIX; no separator is added to an empty
    // folder or to one that already ends in a separator.
    if (!szJoined.empty() && !isSeparator(szJoined.back())) {
        szJoined += kPathSeparator;
    }
    szJoined += szRel;

    // Split into components, each remembering the separator in front of it, so the result keeps
    // the separators it was written with.
    struct Component {
        std::string szSeparator;
        std::string szName;
    };
    std::vector<Component> parts;
    Component current;
    for (char ch : szJoined) {
        if (isSeparator(ch)) {
            // The first component always has an empty separator, so a leading separator shows up
            // as an empty first name.
            parts.push_back(current);
            current = Component{std::string(1, ch), ""};
        } else {
            current.szName += ch;
        }
    }
    parts.push_back(current);

    // A drive ("C:") or the POSIX root (empty first component) cannot be removed by "..".
    const std::string& szFirst = parts.front().szName;
    // Example: folder "/opt/x" with "../conf" splits into "", opt, x, .., conf; nFixed is 1, the
    // ".." pops x, and the result is /opt/conf.
    const size_t nFixed = (szFirst.empty() || szFirst.back() == ':') ? 1 : 0;
    std::vector<Component> kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& szName = parts[i].szName;
        // Index 0 is kept as written even when it is "." or "..", and empty names from doubled
        // separators are kept as well.
        if (i > 0 && szName == ".") {
            continue;
        }
        if (i > 0 && szName == "..") {
            // Further ".." components that would climb above the fixed root or drive are dropped.
            if (kept.size() > nFixed) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(parts[i]);
    }
    std::string szResult;
    for (const Component& part : kept) {
#ifdef _WIN32
        szResult += part.szSeparator;
#else
        // `\` written in a Windows-style configuration file still separates folders here.
        szResult += part.szSeparator.empty() ? "" : "/";
#endif
        szResult += part.szName;
    }
    return C_CLString(szResult);
}

C_CLString GetDirPart(const char* szPath) {
    const std::string szFull = szPath ? szPath : "";
    // A backslash wins over any slash, so "a\b/c" gives "a" rather than "a\b".
    size_t nLast = szFull.rfind('\\');
    if (nLast == std::string::npos) {
        nLast = szFull.rfind('/');
    }
    return C_CLString(nLast == std::string::npos ? std::string() : szFull.substr(0, nLast));
}
