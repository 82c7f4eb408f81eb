#include "ProjectHooks.hpp"

#include "OptionString.hpp"
#include "RegisterConfig.hpp"

#include "ConfigAccess.hpp"
#include "HexToBin.hpp"
#include "NumberText.hpp"
#include "Paths.hpp"
#include "SystemError.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zorn::debugger {

namespace {

constexpr uint32_t kCapSetupRegisters = 1;
constexpr uint32_t kCapTargetFamily = 2;
constexpr uint32_t kCapSupported = 100;
constexpr uint32_t kCapDeviceSelected = 109;
constexpr uint32_t kCapSetupFlashDownload = 110;
constexpr uint32_t kEnumProjectLoaded = 2;

static_assert(kUiOptBytes == kUiOptRecordSize);

// A text field held in µVision's record: it need not end inside the field.
template <size_t N> std::string_view fieldText(const char (&szField)[N]) {
    return std::string_view(szField, strnlen(szField, N));
}

// DllUv3Cap codes 1 and 110: the chip's Register Config dialog or Flash Download Setup on the
// settings of µVision's option string, which gets the new settings after OK.
int32_t SetupDialogHook(DriverContext& driver, bool bRegisters, agdi::CapabilityRecord* pRecord) {
    if (!pRecord || !pRecord->szOptions) {
        return 0;
    }
    DriverSettings& settings = driver.Settings();
    ParseOptionString(pRecord->szOptions, settings);
    const int32_t nEnd = bRegisters
                             ? RunRegisterConfig(driver.Project(), settings.dwOptFlags,
                                                 pRecord->szProjectFile, driver.DialogRunner())
                             : RunFlashDownloadSetup(settings.dwOptFlags, driver.DialogRunner());
    if (nEnd != kDialogOk) {
        return 0;
    }
    const std::string szOptions = FormatOptionString(settings);
    std::memcpy(pRecord->szOptions, szOptions.c_str(), szOptions.size() + 1);
    if (!bRegisters && (settings.dwOptFlags & (kOptErase | kOptProgram | kOptVerify)) == 0) {
        platform::Host().MessageBoxA(
            driver.HostWindow(), "Nothing to do. All Download Functions are now disabled.",
            "Flash Download Warning", platform::kMbOk | platform::kMbIconWarning);
    }
    return 1;
}

// Why a conversion failed, and the file it failed on. A file that could not be opened or written
// is the system's business, so its message is the system's own; for a HEX file the chip cannot
// take the converter's own text is the clear one.
std::string conversionFailure(const C_CLHexToBin& converter, int nResult, const std::string& szHex,
                              const std::string& szBin) {
    if (converter.GetLastOsError() == 0) {
        return converter.GetLastReason() + "\n" + szHex;
    }
    return SystemErrorText(converter.GetLastOsError()) + "\n" +
           (nResult == C_CLHexToBin::kOutputFailed ? szBin : szHex);
}

// Builds the flash image beside the HEX file and keeps its CRC; a failure is shown to the user
// and leaves the previous CRC in place.
void buildFlashImage(ProjectState& project, std::string_view szOutputBase) {
    const std::string szHex = std::string(szOutputBase) + ".hex";
    C_CLHexToBin converter;
    const std::string szBin = std::string(szOutputBase) + ".bin";
    const int nResult = ConvertProjectImage(project, szHex, szBin, converter);
    if (nResult == C_CLHexToBin::kOk) {
        return;
    }
    const std::string szText = conversionFailure(converter, nResult, szHex, szBin);
    platform::Host().MessageBoxA(nullptr, szText.c_str(), "Error",
                                 platform::kMbOk | platform::kMbIconInformation);
}

// The section name an INI line declares; none for any other line.
std::optional<std::string_view> sectionOfHeader(std::string_view line) {
    // As the INI reader takes a header: blanks around it, then any number of brackets.
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t nFirst = line.find_first_not_of(kBlanks);
    if (nFirst == std::string_view::npos) {
        return std::nullopt;
    }
    line = line.substr(nFirst, line.find_last_not_of(kBlanks) - nFirst + 1);
    if (line.front() != '[' || line.back() != ']') {
        return std::nullopt;
    }
    line.remove_prefix(std::min(line.find_first_not_of('['), line.size()));
    const size_t nLast = line.find_last_not_of(']');
    return line.substr(0, nLast == std::string_view::npos ? 0 : nLast + 1);
}

int32_t loadProject(DriverContext& driver, agdi::ProjectRecord& record) {
    driver.SetProjectRecord(&record);
    ParseOptionString(fieldText(record.szOptions), driver.Settings());
    ProjectState& project = driver.Project();
    SelectChipFromDeviceNames(project, fieldText(record.szDevice1), fieldText(record.szDevice2));

    // Without its option file the project has no option words: those of the project before
    // must not be flashed into this one's chip.
    if (!record.szProjectFolder) {
        project.RefuseOptionWords("the project names no folder for its option file");
        return kProjectFileNotCreated;
    }
    const std::string szProjectFile = std::string(record.szProjectFolder) + kProjectOptionFile;
    if (const int32_t nResult = EnsureProjectOptionFile(szProjectFile); nResult != 0) {
        project.RefuseOptionWords(nResult == kTemplateMissing
                                      ? "the template " + ProjectTemplatePath() + " is missing"
                                      : "cannot create " + szProjectFile);
        return nResult;
    }
    if (!SetConfigFile(szProjectFile.c_str())) {
        project.RefuseOptionWords("cannot read " + szProjectFile);
        return kProjectFileNotLoaded;
    }

    if (const std::string szProblem = LoadProjectOptions(project); !szProblem.empty()) {
        // No option words are left in force and no image is built: a Load now fails and says
        // why, rather than flashing the words of the file before the edit.
        project.RefuseOptionWords(szProblem + " in " + szProjectFile);
        const std::string szText = szProblem + "\n" + szProjectFile;
        platform::Host().MessageBoxA(nullptr, szText.c_str(), "Error",
                                     platform::kMbOk | platform::kMbIconInformation);
        return kTargetFamily8051;
    }
    buildFlashImage(project, fieldText(record.szOutputPath));
    return kTargetFamily8051;
}

} // namespace

std::string LoadProjectOptions(ProjectState& project) {
    if (project.nChipType == 0) {
        // No encoder knows an unknown chip: the previous project's words (its code protection
        // among them) must not end up in this image.
        project.SetOptionWords(CcfgBlock{});
        return {};
    }
    UiOptRecord options{};
    if (std::string szProblem = ReadCheckedUiOptions(project.nChipType, options);
        !szProblem.empty()) {
        project.RefuseOptionWords(szProblem);
        return szProblem;
    }
    ApplyFlashSwitches(project, options);
    project.SetOptionWords(EncodeOptionWords(project.nChipType, options));
    return {};
}

int ConvertProjectImage(ProjectState& project, const std::string& szHex, const std::string& szBin,
                        C_CLHexToBin& converter, std::optional<std::string_view> hexText) {
    const ChipLayout& layout = SelectedLayout(project);
    const auto optionBlock = OptionBlockBytes(project.ccfg);
    // Neither µVision nor the CLI has a console for the converter's progress lines.
    converter.SetConsoleOutput(false);
    converter.SetOutputPath(szBin.c_str());
    converter.SetMode(layout.nImageMode, optionBlock.data(), optionBlock.size());
    uint32_t dwCrc = 0;
    const int nResult = hexText ? converter.ConvertText(true, *hexText, szHex.c_str(), &dwCrc)
                                : converter.Convert(true, szHex.c_str(), &dwCrc);
    if (nResult == C_CLHexToBin::kOk) {
        project.wFlashCrc = static_cast<uint16_t>(dwCrc);
    }
    return nResult;
}

std::string ProjectTemplatePath() {
    return HostConfigFile().Str();
}

int32_t EnsureProjectOptionFile(const std::string& szProjectFile) {
    if (PathExists(szProjectFile.c_str())) {
        return 0;
    }
    // The template is opened first, so a missing template leaves no empty project file behind.
    std::FILE* pTemplate = std::fopen(ProjectTemplatePath().c_str(), "r");
    if (!pTemplate) {
        return kTemplateMissing;
    }
    std::FILE* pProject = std::fopen(szProjectFile.c_str(), "w");
    if (!pProject) {
        std::fclose(pTemplate);
        return kProjectFileNotCreated;
    }
    char szLine[2048];
    bool bCopied = true;
    bool bLineStart = true; // szLine begins a line (a longer line comes in several pieces)
    bool bSecret = false;   // inside the administrator password's section
    while (bCopied && std::fgets(szLine, sizeof szLine, pTemplate)) {
        if (bLineStart) {
            if (const auto section = sectionOfHeader(szLine)) {
                bSecret = *section == kAdminSection;
            }
        }
        bLineStart = std::strchr(szLine, '\n') != nullptr;
        if (!bSecret) {
            bCopied = std::fputs(szLine, pProject) >= 0;
        }
    }
    bCopied = bCopied && !std::ferror(pTemplate);
    bCopied = std::fclose(pProject) == 0 && bCopied;
    std::fclose(pTemplate);
    if (!bCopied) {
        std::remove(szProjectFile.c_str());
        return kProjectFileNotCreated;
    }
    return 0;
}

std::string ReadCheckedUiOptions(uint32_t nChipType, UiOptRecord& record) {
    std::string texts[kUiOptBytes];
    ReadUiOptionTexts(texts);
    int64_t values[kUiOptBytes] = {};
    for (size_t n = 0; n < kUiOptBytes; ++n) {
        // Named as the file writes it: a value cut or read as 0 would hide what is wrong.
        const std::string szSetting = std::string("option ") + UiOptKeyName(n) + "=" + texts[n];
        if (!ReadConfigExact(texts[n].c_str(), values[n])) {
            return szSetting + " is not a number";
        }
        const uint32_t dwMaximum = OptionFieldMaximum(nChipType, n);
        if (values[n] < 0 || values[n] > int64_t(dwMaximum)) {
            return szSetting + " does not fit its field (0 to " + std::to_string(dwMaximum) + ")";
        }
    }
    for (size_t n = 0; n < kUiOptBytes; ++n) {
        record[n] = static_cast<uint8_t>(values[n]);
    }
    return "";
}

int32_t CapabilityHook(DriverContext& driver, uint32_t nCode, agdi::CapabilityRecord* pRecord) {
    switch (nCode) {
    case kCapSetupRegisters:
    case kCapSetupFlashDownload:
        return SetupDialogHook(driver, nCode == kCapSetupRegisters, pRecord);
    case kCapTargetFamily:
        return kTargetFamily8051;
    case kCapSupported:
        return 1;
    case kCapDeviceSelected:
        if (pRecord) {
            SelectChipFromDeviceNames(driver.Project(), fieldText(pRecord->szDevice1),
                                      fieldText(pRecord->szDevice2));
        }
        return 0;
    default:
        return 0;
    }
}

int32_t ProjectHook(DriverContext& driver, agdi::ProjectRecord* pRecord, uint32_t nCode) {
    if (nCode != kEnumProjectLoaded || !pRecord) {
        return 0;
    }
    return loadProject(driver, *pRecord);
}

} // namespace zorn::debugger
