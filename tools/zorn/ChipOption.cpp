#include "ChipOption.hpp"

#include "CliOutput.hpp"

#include "ProjectState.hpp"

namespace zorn::cli {

CLI::Option* AddChipOption(CLI::App& command, std::string& szChip, const std::string& szHelp) {
    return command.add_option("--chip", szChip, szHelp + " (default: ZORN_CHIP)")
        ->envname("ZORN_CHIP");
}

const ChipInfo* FindChipOrFail(const std::string& szChip) {
    const ChipInfo* pChip = FindChipByName(szChip.c_str());
    if (!pChip) {
        std::string szKnown;
        for (const ChipInfo& chip : GetChipCatalogue()) {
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
    ProjectState project;
    project.nChipType = pChip->nChipType;
    project.bMtp16k = bMtp16k;
    return &SelectedLayout(project);
}

} // namespace zorn::cli
