// zorn keil install / uninstall: puts the driver into a Keil µVision tree (and takes it out
// again) from the unpacked package, which holds the same tree beside zorn.exe.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "InstallManifest.hpp"
#include "ToolsIni.hpp"

#include "AtomicFile.hpp"
#include "HostServices.hpp"
#include "InputFile.hpp"
#include "SystemError.hpp"
#include "ZornVersion.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zorn::cli::Manifest;
using zorn::cli::ManifestText;
using zorn::cli::OutsideTree;
using zorn::cli::ParseManifest;

// What the install created, so that uninstall removes exactly that: the TOOLS.INI line, and the
// folders and files that did not exist before (with a hash of the bytes written, so that a file
// the user changed since stays).
constexpr const char* kManifest = "C51/BIN/ZornLink.install";
// Install and uninstall both write this backup from the contents just read, before writing the
// edited TOOLS.INI. After each edit the backup therefore holds the file as it was just before.
constexpr const char* kToolsIni = "TOOLS.INI";
constexpr const char* kToolsIniBackup = "TOOLS.INI.zorn-backup";

// The driver is always replaced (an upgrade); the configuration, the boot script and the boot
// script's code files are the user's once there and never overwritten.
constexpr const char* kDriver = "C51/BIN/ZornLink.dll";
// Each regular file directly inside these package folders is copied to the same relative path with
// replacement off. Subfolders are not descended into.
const char* const kUserFolders[] = {"UV4/conf", "UV4/Code"};

// Empty strings mean the defaults: defaultKeilDir for the Keil folder, and for the package the
// folder of the running program.
struct Options {
    std::string szKeilDir;
    std::string szFrom;
};

// Off Windows, a non-empty WINEPREFIX wins; otherwise HOME plus "/.wine". For example,
// HOME=/home/u gives /home/u/.wine/drive_c/Keil_v5.
std::string defaultKeilDir() {
#ifdef _WIN32
    return "C:\\Keil_v5";
#else
    // µVision under wine.
    const char* szPrefix = std::getenv("WINEPREFIX");
    const char* szHome = std::getenv("HOME");
    const std::string szWine =
        szPrefix && *szPrefix ? szPrefix : std::string(szHome ? szHome : "") + "/.wine";
    return szWine + "/drive_c/Keil_v5";
#endif
}

// Reads at most kTextInputLimit bytes. On failure, `failure` tells a missing file (bMissing) from
// other errors (szMessage).
bool readFile(const fs::path& path, std::string& bytes, InputFileFailure& failure) {
    return ReadInputFile(path.string(), kTextInputLimit, bytes, failure);
}

// The package's DLL is the largest file copied; TOOLS.INI and the manifest are text.
bool readFile(const fs::path& path, std::string& bytes) {
    // The failure details are dropped; callers learn only whether the read worked.
    InputFileFailure failure;
    return readFile(path, bytes, failure);
}

// Turns WriteFileReplacing's error number into text. szError is changed only on failure.
bool writeFile(const fs::path& path, const std::string& bytes, std::string& szError) {
    int nError = 0;
    if (WriteFileReplacing(path.string().c_str(), bytes.data(), bytes.size(), &nError)) {
        return true;
    }
    szError = "cannot write " + path.string() + ": " + SystemErrorText(nError);
    return false;
}

// FNV-1a, 64 bits: tells whether a file still holds the bytes the install wrote.
std::string hashOf(const std::string& bytes) {
    // The FNV-1a 64-bit offset basis and prime. Each byte is XORed in and then multiplied,
    // wrapping modulo 2^64.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char ch : bytes) {
        hash = (hash ^ ch) * 0x100000001b3ull;
    }
    // 16 hex digits plus the terminating NUL. %016llx zero-pads, so every hash is exactly 16
    // characters and compares as a string in removeFile.
    char szHash[17];
    std::snprintf(szHash, sizeof szHash, "%016llx", static_cast<unsigned long long>(hash));
    return szHash;
}

// On a failed read the manifest is left as it was and false is returned. Otherwise the parsed text
// replaces it whole.
bool readManifest(const fs::path& path, Manifest& manifest, InputFileFailure& failure) {
    std::string text;
    if (!readFile(path, text, failure)) {
        return false;
    }
    manifest = ParseManifest(text);
    return true;
}

// Stamps the running zorn version into the manifest text.
std::string manifestText(const Manifest& manifest) {
    return ManifestText(manifest, zorn::kVersion);
}

// Returns the first entry whose relative path matches, or nullptr.
std::pair<std::string, std::string>* recordedFile(Manifest& manifest, const std::string& szFile) {
    for (auto& entry : manifest.files) {
        if (entry.first == szFile) {
            return &entry;
        }
    }
    return nullptr;
}

// Makes the folders of `szRelative` that are missing, recording them.
bool makeFolders(const fs::path& keil, const fs::path& relative, Manifest& manifest,
                 std::string& szError) {
    // Walks the path one element at a time: "UV4/conf" checks Keil/UV4, then Keil/UV4/conf. Only
    // folders it creates are recorded, parents before children, and uninstall undoes them in
    // reverse. An empty path creates nothing.
    fs::path part;
    for (const fs::path& element : relative) {
        part /= element;
        if (fs::exists(keil / part)) {
            continue;
        }
        std::error_code error;
        if (!fs::create_directory(keil / part, error)) {
            szError = "cannot create " + (keil / part).string() + ": " + error.message();
            return false;
        }
        manifest.folders.push_back(part.generic_string());
    }
    return true;
}

// Copies one file of the package; `bReplace` false keeps a file that is there already.
bool copyFile(const fs::path& from, const fs::path& keil, const std::string& szRelative,
              bool bReplace, Manifest& manifest, std::string& szError) {
    // The package file is read before the target is looked at, so even a file that will be kept
    // must be present in the package.
    std::string bytes;
    if (!readFile(from / szRelative, bytes)) {
        szError = "the package has no " + (from / szRelative).string() +
                  " (name the unpacked package with --from)";
        return false;
    }
    const fs::path target = keil / szRelative;
    // A file that existed before the first install is never added to the manifest, so uninstall
    // will not delete the user's own copy.
    const bool bExisted = fs::exists(target);
    if (bExisted && !bReplace) {
        std::printf("kept %s (it exists)\n", szRelative.c_str());
        return true;
    }
    // Parent folders come first; a failure in either call ends the copy with szError set.
    if (!makeFolders(keil, fs::path(szRelative).parent_path(), manifest, szError) ||
        !writeFile(target, bytes, szError)) {
        return false;
    }
    // On an upgrade, a file recorded by an earlier install gets the new hash, so uninstall still
    // recognises it. The driver replaced over a copy that no manifest recorded stays unrecorded.
    if (auto* pEntry = recordedFile(manifest, szRelative)) {
        pEntry->second = hashOf(bytes);
    } else if (!bExisted) {
        manifest.files.emplace_back(szRelative, hashOf(bytes));
    }
    std::printf("%s %s\n", bExisted ? "replaced" : "copied", szRelative.c_str());
    return true;
}

// Writes TOOLS.INI with the edit, keeping the old contents as the backup.
bool saveToolsIni(const fs::path& keil, const std::string& before, const std::string& after,
                  std::string& szError) {
    // Backup first: if writing it fails, the && skips the TOOLS.INI write and leaves that file
    // untouched.
    return writeFile(keil / kToolsIniBackup, before, szError) &&
           writeFile(keil / kToolsIni, after, szError);
}

int install(const Options& options) {
    // Steps in order: read TOOLS.INI, compute its edit, load any earlier manifest, copy the
    // driver, copy the user folders, save TOOLS.INI, write the manifest.
    const fs::path keil = options.szKeilDir.empty() ? defaultKeilDir() : options.szKeilDir;
    const fs::path from = options.szFrom.empty()
                              ? fs::path(zorn::platform::Host().ModuleFileName()).parent_path()
                              : fs::path(options.szFrom);
    std::string toolsIni;
    InputFileFailure failure;
    // TOOLS.INI is read before anything is copied, so a wrong --keil-dir fails without writing
    // into the tree.
    if (!readFile(keil / kToolsIni, toolsIni, failure)) {
        return zorn::cli::fail(failure.bMissing ? "no " + (keil / kToolsIni).string() +
                                                      ": name the Keil folder with --keil-dir"
                                                : failure.szMessage);
    }
    // The edit is computed here but saved only after every copy succeeded.
    const zorn::cli::ToolsIniEdit edit = zorn::cli::AddDriverLine(toolsIni);
    if (!edit.bOk) {
        return zorn::cli::fail(edit.szError);
    }
    Manifest manifest; // an earlier install of this tree, if any
    // A missing manifest means a first install and starts empty; any other read failure stops the
    // install.
    if (!readManifest(keil / kManifest, manifest, failure) && !failure.bMissing) {
        return zorn::cli::fail(failure.szMessage);
    }
    std::string szError;
    bool bOk = copyFile(from, keil, kDriver, true, manifest, szError);
    for (const char* szFolder : kUserFolders) {
        std::error_code error;
        // The bOk test stops the walk after the first failed copy. A failed open or increment ends
        // the loop with `error` set, which the check below reports.
        for (fs::directory_iterator entry(from / szFolder, error), end; bOk && entry != end;
             entry.increment(error)) {
            if (entry->is_regular_file()) {
                const std::string szRelative =
                    std::string(szFolder) + "/" + entry->path().filename().string();
                bOk = copyFile(from, keil, szRelative, false, manifest, szError);
            }
        }
        if (bOk && error) {
            szError = "cannot read " + (from / szFolder).string() + ": " + error.message();
            bOk = false;
        }
    }
    // The line is recorded only when this install added it. If it was already there, the
    // manifest's line stays as the earlier manifest had it, so uninstall does not remove a line
    // this install did not add.
    if (bOk && edit.bChanged) {
        bOk = saveToolsIni(keil, toolsIni, edit.text, szError);
        if (bOk) {
            manifest.szToolsLine = edit.szLine;
            std::printf("TOOLS.INI: added %s (the old file is %s)\n", edit.szLine.c_str(),
                        kToolsIniBackup);
        }
    } else if (bOk) {
        std::printf("TOOLS.INI: %s is there already\n", edit.szLine.c_str());
    }
    // What was done is recorded even after a failure, so uninstall can take it out again.
    std::string szManifestError;
    // The manifest is written even after a failure. Its own error is reported only when nothing
    // else failed, so the first error wins.
    if (!writeFile(keil / kManifest, manifestText(manifest), szManifestError) && bOk) {
        szError = szManifestError;
        bOk = false;
    }
    if (!bOk) {
        return zorn::cli::fail(szError);
    }
    std::printf("ZornLink %s is installed in %s\n", zorn::kVersion, keil.string().c_str());
    return 0;
}

// What uninstall did, item by item, and what stays recorded because it could not be done.
struct Removal {
    // The entries that stay in the manifest so that a later uninstall can retry them.
    Manifest remaining;
    int nFailures = 0;

    void failed(const std::string& szMessage) {
        std::fprintf(stderr, "zorn: error: %s\n", szMessage.c_str());
        ++nFailures;
    }
};

// Each manifest path is checked by OutsideTree before anything is touched. symlink_status looks at
// the entry itself, not at a link's target. A file already gone, or changed since install, is
// dropped from the record; a refusal, a failed read or a failed remove is counted and kept.
void removeFile(const fs::path& keil, const std::string& szFile, const std::string& szHash,
                Removal& removal) {
    const std::string szOutside = OutsideTree(keil, szFile);
    std::error_code error;
    if (!szOutside.empty()) {
        removal.failed("refused to remove " + szFile + ": " + szOutside);
    } else if (!fs::exists(fs::symlink_status(keil / szFile, error))) {
        std::printf("gone already: %s\n", szFile.c_str());
        return;
    } else if (std::string bytes; !readFile(keil / szFile, bytes)) {
        removal.failed("cannot read " + (keil / szFile).string());
    } else if (hashOf(bytes) != szHash) {
        std::printf("kept %s (changed since it was installed)\n", szFile.c_str());
        return;
    } else if (!fs::remove(keil / szFile, error)) {
        removal.failed("cannot remove " + (keil / szFile).string() + ": " + error.message());
    } else {
        std::printf("removed %s\n", szFile.c_str());
        return;
    }
    // Only the failure branches reach here; the other outcomes return early.
    removal.remaining.files.emplace_back(szFile, szHash);
}

// Folders the install made go too, when nothing else was put into them since.
void removeFolder(const fs::path& keil, const std::string& szFolder, Removal& removal) {
    // An entry that is missing or is not a directory is dropped silently. A folder that is not
    // empty is kept but dropped from the record.
    const std::string szOutside = OutsideTree(keil, szFolder);
    std::error_code error;
    if (!szOutside.empty()) {
        removal.failed("refused to remove " + szFolder + ": " + szOutside);
    } else if (!fs::is_directory(fs::symlink_status(keil / szFolder, error))) {
        return;
    } else if (!fs::is_empty(keil / szFolder, error)) {
        std::printf("kept %s (not empty)\n", szFolder.c_str());
        return;
    } else if (!fs::remove(keil / szFolder, error)) {
        removal.failed("cannot remove " + (keil / szFolder).string() + ": " + error.message());
    } else {
        std::printf("removed %s\n", szFolder.c_str());
        return;
    }
    // Folders are visited in reverse, so inserting at the front restores parent-first order. If
    // both "UV4/conf" and then "UV4" fail, remaining becomes ["UV4", "UV4/conf"].
    removal.remaining.folders.insert(removal.remaining.folders.begin(), szFolder);
}

// Order: the TOOLS.INI line, then the files, then the manifest, then the folders.
int uninstall(const Options& options) {
    const fs::path keil = options.szKeilDir.empty() ? defaultKeilDir() : options.szKeilDir;
    Manifest manifest;
    InputFileFailure failure;
    if (!readManifest(keil / kManifest, manifest, failure)) {
        return zorn::cli::fail(failure.bMissing
                                   ? "no installation of ZornLink recorded in " + keil.string() +
                                         " (" + kManifest + " is missing)"
                                   : failure.szMessage);
    }
    // The driver's line goes first: while it stays, the driver stays too.
    std::string szError;
    std::string toolsIni;
    // TOOLS.INI is read only when a line was recorded. A missing file leaves toolsIni empty and
    // leads to the failure at the branch below, as does an empty file.
    if (!manifest.szToolsLine.empty() && !readFile(keil / kToolsIni, toolsIni, failure) &&
        !failure.bMissing) {
        return zorn::cli::fail(failure.szMessage);
    }
    if (!manifest.szToolsLine.empty() && !toolsIni.empty()) {
        const zorn::cli::ToolsIniEdit edit =
            zorn::cli::RemoveDriverLine(toolsIni, manifest.szToolsLine);
        if (!edit.bChanged) {
            std::printf("TOOLS.INI: no ZornLink line (gone already)\n");
        } else if (!saveToolsIni(keil, toolsIni, edit.text, szError)) {
            // Failing here stops before any file is removed, so the driver and its line stay
            // together.
            return zorn::cli::fail(szError + "; nothing was removed");
        } else {
            std::printf("TOOLS.INI: removed %s\n", edit.szLine.c_str());
        }
    } else if (!manifest.szToolsLine.empty()) {
        return zorn::cli::fail("cannot read " + (keil / kToolsIni).string() +
                               " to remove the driver's line; nothing was removed");
    }
    Removal removal;
    for (const auto& [szFile, szHash] : manifest.files) {
        removeFile(keil, szFile, szHash, removal);
    }
    // The manifest goes before the folders: it may sit in one of them.
    std::error_code error;
    // The manifest is deleted only when every file went; otherwise it is rewritten below with what
    // remains.
    if (removal.nFailures == 0 && !fs::remove(keil / kManifest, error)) {
        return zorn::cli::fail("cannot remove " + (keil / kManifest).string() + ": " +
                               error.message());
    }
    // Reverse creation order, so child folders go before their parents.
    for (auto folder = manifest.folders.rbegin(); folder != manifest.folders.rend(); ++folder) {
        removeFolder(keil, *folder, removal);
    }
    if (removal.nFailures == 0) {
        std::printf("ZornLink is uninstalled from %s\n", keil.string().c_str());
        return 0;
    }
    // What could not be removed stays recorded, so that another try can finish the work.
    if (writeFile(keil / kManifest, manifestText(removal.remaining), szError)) {
        szError = "what was not removed stays recorded in " + (keil / kManifest).string();
    }
    return zorn::cli::fail(std::to_string(removal.nFailures) +
                           " item(s) of the installation could not be removed; " + szError);
}

// Both subcommands share one Options through the shared_ptr. Each callback only stores the action,
// which runs after parsing.
void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    CLI::App& keil = zorn::cli::commandGroup(
        app, "keil", "Install the driver into Keil uVision, or take it out again");
    auto options = std::make_shared<Options>();
    const std::string szDefault = defaultKeilDir();

    CLI::App* installCommand = keil.add_subcommand(
        "install", "Copy the driver and its configuration into the Keil tree and add the "
                   "driver's line to TOOLS.INI (a user's zorn.ini and Zorn.conf stay)");
    installCommand->add_option("--keil-dir", options->szKeilDir,
                               "The Keil folder holding TOOLS.INI (default " + szDefault + ")");
    installCommand->add_option("--from", options->szFrom,
                               "The unpacked package (default: the folder of this program)");
    installCommand->callback(
        [&action, options] { action = [options] { return install(*options); }; });

    CLI::App* uninstallCommand = keil.add_subcommand(
        "uninstall", "Take out what `zorn keil install` put into the Keil tree");
    uninstallCommand->add_option("--keil-dir", options->szKeilDir,
                                 "The Keil folder holding TOOLS.INI (default " + szDefault + ")");
    uninstallCommand->callback(
        [&action, options] { action = [options] { return uninstall(*options); }; });
}

// Registers the "keil" group during static initialisation.
const zorn::cli::CommandRegistration registration("keil", setup);

} // namespace
