/*
 * Runs the selected chip's Register Config dialog on an option file and stores what OK returns,
 * and keeps the administrator password setting in the template file. The option file is
 * Km40ProjCfg.ini beside the project file, created from the template when missing, or the template
 * itself when there is no project file. It is made the current configuration document before its
 * record is read and checked. After a successful write, the project's option words and flash
 * switches and the C51 header follow the saved record. If the write fails, they stay as they were.
 */
#include "RegisterConfig.hpp"

#include "ProjectHooks.hpp"

#include "AdminPassword.hpp"
#include "ConfigAccess.hpp"
#include "IniFile.hpp"
#include "Paths.hpp"
#include "RegisterDialog.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace zorn::debugger {

namespace {

// The folder is cut at the last backslash, else at the last slash. For example, "C:\p\a.uvproj"
// gives "C:\p" plus the separator plus Km40ProjCfg.ini.
std::string optionFileFor(const char* szProjectFile) {
    if (!szProjectFile) {
        return ProjectTemplatePath();
    }
    const std::string szPath(szProjectFile);
    size_t nCut = szPath.rfind('\\');
    if (nCut == std::string::npos) {
        nCut = szPath.rfind('/');
    }
    const std::string szFolder = nCut == std::string::npos ? "" : szPath.substr(0, nCut);
    return szFolder + kPathSeparator + kProjectOptionFile;
}

} // namespace

AdminPassword LoadAdminPassword() {
    C_CLIniFile ini(ProjectTemplatePath().c_str());
    ini.Load();
    // A template without the key hands FromSetting the default "" given here.
    return AdminPassword::FromSetting(ini.GetString(kAdminSection, kAdminKey, ""));
}

std::string StoreAdminPassword(const std::string& szPassword) {
    if (szPassword.empty() || szPassword.size() > AdminPassword::kMaxLength) {
        return "the password must have 1 to 15 characters";
    }
    const std::string szFile = ProjectTemplatePath();
    C_CLIniFile ini(szFile.c_str());
    // The template must already be readable: a new password is never written into a file this
    // creates.
    if (!ini.Load()) {
        return "cannot read " + szFile;
    }
    // Each store makes a fresh salt, so storing the same password twice gives different settings.
    const std::string szSetting = AdminPassword::MakeSetting(szPassword, AdminPassword::NewSalt());
    ini.SetString(kAdminSection, kAdminKey, szSetting.c_str(), true);
    if (!ini.Save()) {
        return "cannot write " + szFile;
    }
    return "";
}

int32_t RunRegisterConfig(ProjectState& project, uint32_t& dwOptFlags, const char* szProjectFile,
                          const ModalRunner& run) {
    const DialogDesign* pDesign = FindRegisterDialog(project.nChipType);
    if (!pDesign) {
        return 0;
    }
    const std::string szFile = optionFileFor(szProjectFile);
    // Only a project option file is created here; the template is edited only when it already
    // exists.
    if (szProjectFile) {
        if (const int32_t nResult = EnsureProjectOptionFile(szFile); nResult != 0) {
            return nResult;
        }
    }
    // ReadCheckedUiOptions reads the current configuration document, so this switch must come
    // first.
    if (!SetConfigFile(szFile.c_str())) {
        return kProjectFileNotLoaded;
    }
    UiOptRecord record{};
    if (const std::string szProblem = ReadCheckedUiOptions(project.nChipType, record);
        !szProblem.empty()) {
        // A record the encoder would misplace is not edited either: the user repairs the file.
        const std::string szText = szProblem + "\n" + szFile;
        platform::Host().MessageBoxA(nullptr, szText.c_str(), "Error",
                                     platform::kMbOk | platform::kMbIconInformation);
        return kProjectFileNotLoaded;
    }

    // KM4032 and KM3001 show a partial protection whose mirror says full as full, and keep the
    // stored kind.
    const uint8_t nStoredKind = record[kOptLockByte];
    // For example, stored kind 2 with the full mirror at 1: the dialog sees 0, which it shows as
    // full, and the save below puts 2 back.
    const bool bKeepPartial =
        pDesign->bLoadsPartialAsFull && nStoredKind != 0 && record[kOptLockFull] == 1;
    if (bKeepPartial) {
        record[kOptLockByte] = 0;
    }
    const AdminPassword password = LoadAdminPassword();
    RegisterDialog dialog(*pDesign, project.nChipType, dwOptFlags, password, run);
    dialog.Load(record);
    const int nEnd = run(dialog);
    if (nEnd != kDialogOk) {
        return nEnd;
    }

    UiOptRecord saved = dialog.Save();
    if (bKeepPartial) {
        saved[kOptLockByte] = nStoredKind;
    }
    if (!WriteUiOptions(saved.data())) {
        // Nothing is stored and nothing changes (option words, flash switches): the user learns
        // it now, not at the next download.
        const std::string szText = GetLastConfigFileError().Str() + "\n" + szFile;
        platform::Host().MessageBoxA(nullptr, szText.c_str(), "Error",
                                     platform::kMbOk | platform::kMbIconInformation);
        return kOptionsNotSaved;
    }
    // For these three chips, the record's kOptWdtBtEn and kOptWdtRstEn slots carry the 16k MTP and
    // PRAM-verify switches.
    if (project.nChipType == kChipKm4025 || project.nChipType == kChipKm2012 ||
        project.nChipType == kChipKm2022) {
        project.bMtp16k = saved[kOptWdtBtEn] != 0;
        project.bVerifyPram = saved[kOptWdtRstEn] != 0;
    }
    // The project state changes only here, after the record is stored, so a failed write leaves it
    // as it was.
    project.SetOptionWords(dialog.Block());
    WriteProjectHeader(SelectedLayout(project));
    return kDialogOk;
}

int RunFlashDownloadSetup(uint32_t& dwOptFlags, const ModalRunner& run) {
    const AdminPassword noPassword; // the download switches need none
    // Chip type 0 and a default password: this dialog needs neither a chip's design nor the
    // administrator password.
    RegisterDialog dialog(FlashSetupDialog(), 0, dwOptFlags, noPassword, run);
    return run(dialog);
}

void WriteProjectHeader(const ChipLayout& layout) {
    // The include tree of C51 sits beside the host program's folder.
    const std::string szHost = GetModulePath().Str();
    const std::string szParent = GetDirPart(szHost.c_str()).Str();
    const std::string szSep(1, kPathSeparator);
    const std::string szFolder = szParent + szSep + "C51" + szSep + "INC" + szSep + "KMC4001";
    // One level only: without C51\INC there is no compiler to write for.
    std::error_code error;
    // The error is ignored: if the parent level is missing, the fopen below fails and the function
    // returns silently.
    std::filesystem::create_directory(szFolder, error);
    const std::string szHeader = szFolder + szSep + layout.szHeaderName + ".h";
    // An existing header is never overwritten.
    if (PathExists(szHeader.c_str())) {
        return;
    }
    std::FILE* pFile = std::fopen(szHeader.c_str(), "wb");
    if (!pFile) {
        return;
    }
    const std::string bytes = BuildProjectHeaderFile(layout);
    std::fwrite(bytes.data(), 1, bytes.size(), pFile);
    std::fclose(pFile);
}

} // namespace zorn::debugger
