/*
 * Settles which chip a command works on. AddChipOption binds --chip, with ZORN_CHIP as its
 * fallback. ChipFromProjectSettings fills a name that is still empty from the nearest project
 * settings file, and RequireChip insists that a name came out of it. FindChipOrFail and
 * ChipLayoutOrFail turn the name into a catalogue row and a flash layout. Every failing path
 * prints through fail() before returning false or null, so callers only pass the result on.
 */
#include "ChipOption.hpp"

#include "CliOutput.hpp"

#include "IniFile.hpp"
#include "Paths.hpp"
#include "ProjectState.hpp"

#include <filesystem>

namespace zorn::cli {

CLI::Option* AddChipOption(CLI::App& command, std::string& szChip, const std::string& szHelp) {
    return command
        .add_option("--chip", szChip,
                    szHelp + " (default: ZORN_CHIP, else chip = NAME in the [project] section of " +
                        kProjectSettingsFile + " in the current folder or above)")
        ->envname("ZORN_CHIP");
}

bool ChipFromProjectSettings(std::string& szChip) {
    // A name from --chip or ZORN_CHIP wins; the settings files are only looked at when both are
    // absent.
    if (!szChip.empty()) {
        return true;
    }
    std::error_code error;
    // When the current folder cannot be found, the loop does not run and the function returns true
    // with szChip still empty.
    std::filesystem::path folder = std::filesystem::current_path(error);
    for (; !error && !folder.empty(); folder = folder.parent_path()) {
        // The UTF-8 bytes of the path are copied into a plain std::string so the char-based file
        // calls get them unchanged.
        const std::u8string szUtf8 = (folder / kProjectSettingsFile).u8string();
        const std::string szFile(szUtf8.begin(), szUtf8.end());
        if (PathExists(szFile.c_str())) {
            C_CLIniFile settings(szFile.c_str());
            if (!settings.Load()) {
                fail("cannot read the project settings " + szFile + ": " + settings.GetLastError());
                return false;
            }
            // The search stops at the first file found, even when it has no chip entry; szChip
            // then stays empty and no folder further up is tried.
            szChip = settings.GetString("project", "chip", "");
            if (!szChip.empty() && !FindChipByName(szChip.c_str())) {
                fail(szFile + ": [project] chip = " + szChip + " is no chip zorn knows");
                return false;
            }
            return true;
        }
        // At the root, parent_path() returns the same path, so this break ends the walk up the
        // folders.
        if (folder == folder.parent_path()) {
            break;
        }
    }
    return true;
}

bool RequireChip(std::string& szChip) {
    if (!ChipFromProjectSettings(szChip)) {
        return false;
    }
    if (szChip.empty()) {
        fail(std::string("which chip? Give --chip NAME, set ZORN_CHIP, or name it in the "
                         "[project] section of ") +
             kProjectSettingsFile + " (chip = KM4013)");
        return false;
    }
    return true;
}

const ChipInfo* FindChipOrFail(const std::string& szChip) {
    const ChipInfo* pChip = FindChipByName(szChip.c_str());
    if (!pChip) {
        std::string szKnown;
        for (const ChipInfo& chip : GetChipCatalogue()) {
            // Builds "A, B, C" in catalogue order, with no comma before the first name.
            szKnown += (szKnown.empty() ? "" : ", ") + std::string(chip.szDeviceName);
        }
        fail("unknown chip '" + szChip + "' (known: " + szKnown + ")");
    }
    return pChip;
}

const ChipLayout* ChipLayoutOrFail(const std::string& szChip, bool bMtp16k) {
    const ChipInfo* pChip = FindChipOrFail(szChip);
    if (!pChip) {
        return nullptr;
    }
    if (bMtp16k && pChip->nChipType != kChipKm4025) {
        fail(std::string(pChip->szDeviceName) + " has no \"MTP 16KB\" mode (only KM4025 has it)");
        return nullptr;
    }
    // Only the chip type and the 16 KB mode are set on this project; every other member keeps its
    // default for SelectedLayout.
    ProjectState project;
    project.nChipType = pChip->nChipType;
    project.bMtp16k = bMtp16k;
    return &SelectedLayout(project);
}

} // namespace zorn::cli
