#pragma once
// Path helpers. Built paths use the host's own separator (`\` on Windows, `/` elsewhere); parsing
// accepts both.

#include "CLString.hpp"

#include <string>

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The folder of the host process's executable: its full path up to, not including, the last
// separator, unless SetModulePathOverride() redirected it (the CLI and tests do; the driver
// never does, so µVision's own folder is the only one it reads its configuration from).
C_CLString GetModulePath();

// Redirects GetModulePath(); an empty or null path removes the redirection.
void SetModulePathOverride(const char* szFolder);

// Where the driver finds its tool configuration (zorn.ini), boot script (Zorn.conf) and the
// script's code files (Code), and where it writes its log. The driver keeps µVision's layout, all
// below the host folder; the CLI, installed apart from any µVision, names its own.
struct HostFiles {
    std::string szConfigFile;
    std::string szBootScript;
    std::string szCodeFolder;
    std::string szLogFolder;
};

// Replaces the places; an empty member keeps the host folder's own.
void SetHostFiles(const HostFiles& files);
C_CLString HostConfigFile();
C_CLString HostBootScript();
C_CLString HostCodeFolder();
C_CLString HostLogFolder();

// True when the path exists and is a folder.
bool IsDirectory(const char* szPath);

// True when anything (file or folder) exists at the path.
bool PathExists(const char* szPath);

// True when both paths name one existing file (the same path, a link, a hard link).
bool SameFile(const char* szFirst, const char* szSecond);

// Creates the folder and every missing parent. 0 when the folder exists afterwards (or anything
// already existed at the path), -1 when it could not be created.
int CreateAllDirectories(const char* szPath);

// Joins a folder and a relative path and resolves "." and ".." components. A relative path that
// is already absolute (has a drive colon, or on POSIX starts at the root) is returned unchanged.
// On POSIX every separator of the result becomes `/`; on Windows they are kept as written.
C_CLString CombinePath(const char* szFolder, const char* szRelative);

// The text before the last `\`; when there is none, before the last `/`; empty otherwise.
C_CLString GetDirPart(const char* szPath);
