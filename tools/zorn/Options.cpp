// zorn options: the four option words and the option block a project's option file gives a chip,
// computed as the driver does at project load.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"

#include "ConfigAccess.hpp"
#include "Paths.hpp"
#include "ProjectHooks.hpp"
#include "ProjectState.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Options {
    std::string szChip;
    std::string szFolder = ".";
    bool bCreate = false;
    bool bJson = false;
};

int run(const Options& options) {
    const ChipInfo* pChip = FindChipByName(options.szChip.c_str());
    if (!pChip) {
        return zorn::cli::fail("unknown chip '" + options.szChip + "'");
    }
    if (!IsDirectory(options.szFolder.c_str())) {
        return zorn::cli::fail("folder " + options.szFolder + " does not exist");
    }
    const std::string szFile =
        CombinePath(options.szFolder.c_str(), zorn::debugger::kProjectOptionFile).Str();
    if (!PathExists(szFile.c_str())) {
        if (!options.bCreate) {
            return zorn::cli::fail(szFile + " does not exist (--create starts it from " +
                                   zorn::debugger::ProjectTemplatePath() + ")");
        }
        const int32_t nResult = zorn::debugger::EnsureProjectOptionFile(szFile);
        if (nResult == zorn::debugger::kTemplateMissing) {
            return zorn::cli::fail("cannot open the template " +
                                   zorn::debugger::ProjectTemplatePath());
        }
        if (nResult != 0) {
            return zorn::cli::fail("cannot create " + szFile);
        }
    }
    if (!SetConfigFile(szFile.c_str())) {
        return zorn::cli::fail("cannot read " + szFile);
    }

    ProjectState project;
    // Selected as µVision names it (two characters in front), then the record's switches.
    SelectChipFromDeviceNames(project, std::string("xx") + pChip->szDeviceName, "");
    UiOptRecord record{};
    if (const std::string szProblem =
            zorn::debugger::ReadCheckedUiOptions(project.nChipType, record);
        !szProblem.empty()) {
        return zorn::cli::fail(szFile + ": " + szProblem + " on " + pChip->szDeviceName);
    }
    ApplyFlashSwitches(project, record);
    project.ccfg = EncodeOptionWords(project.nChipType, record);
    const auto block = OptionBlockBytes(project.ccfg);
    const uint16_t wBlockAddress = SelectedLayout(project).wOptionBlock;

    std::string szBlock;
    for (uint8_t byte : block) {
        char szByte[3];
        std::snprintf(szByte, sizeof szByte, "%02X", byte);
        szBlock += szByte;
    }
    if (options.bJson) {
        auto words = zorn::cli::Json::object();
        for (size_t i = 0; i < block.size(); ++i) {
            char szAddress[8];
            std::snprintf(szAddress, sizeof szAddress, "0x%04X", project.ccfg.wAddress[i]);
            words[szAddress] = block[i];
        }
        const zorn::cli::Json json = {{"chip", zorn::cli::TextOrNull(pChip->szDeviceName)},
                                      {"words", words},
                                      {"block", szBlock},
                                      {"blockAddress", wBlockAddress}};
        std::printf("%s\n", zorn::cli::JsonText(json).c_str());
        return 0;
    }
    std::printf("chip %s, options from %s\n", pChip->szDeviceName, szFile.c_str());
    for (size_t i = 0; i < block.size(); ++i) {
        std::printf("0x%04X = 0x%02X\n", project.ccfg.wAddress[i], block[i]);
    }
    std::printf("option block at 0x%04X: %s\n", wBlockAddress, szBlock.c_str());
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "options", "Show the option words (0x401C-0x401F) and the 4-byte option block that a "
                   "project's Km40ProjCfg.ini gives a chip");
    command->add_option("--chip", options->szChip, "Chip device name (KMC4001 ... KM2022)")
        ->required();
    command->add_option("--project-dir", options->szFolder,
                        "Folder holding Km40ProjCfg.ini (default: the current folder)");
    command->add_flag("--create", options->bCreate,
                      "Create a missing Km40ProjCfg.ini from the template conf/zorn.ini in the "
                      "host folder (ZORN_HOST_DIR, else the program's folder)");
    command->add_flag("--json", options->bJson,
                      "Print {chip, words: {\"0x401C\": ...}, block: hex, blockAddress}");
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

const zorn::cli::CommandRegistration registration{"options", setup};

} // namespace
