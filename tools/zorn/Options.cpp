// zorn options: the four option words and the option block a project's option file gives a chip,
// computed as the driver does at project load.

#include "ChipOption.hpp"
#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "ConfigLookup.hpp"
#include "Json.hpp"
#include "OptionEdits.hpp"
#include "SecretInput.hpp"

#include "ConfigAccess.hpp"
#include "Paths.hpp"
#include "ProjectHooks.hpp"
#include "ProjectState.hpp"
#include "RegisterConfig.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Command-line values of zorn options: the folder defaults to the current directory, and edits
// holds each --set NAME=VALUE in order.
struct Options {
    std::string szChip;
    std::string szFolder = ".";
    std::string szConfDir;
    bool bCreate = false;
    bool bJson = false;
    std::vector<std::string> edits;
    bool bHavePassword = false; // --admin-password: read it from a prompt or standard input
};

// Makes the edits in the chip's dialog and presses OK, as a user would: the record, the option
// words and the project header are stored by the dialog's own OK. "" on success.
std::string editInDialog(const Options& options, ProjectState& project,
                         const std::string& szFolder) {
    std::string szPassword;
    // The password comes from ReadSecretLine, never from the command line; when no line can be
    // read, this is an error before any dialog is touched.
    if (options.bHavePassword) {
        const std::optional<std::string> szRead =
            zorn::cli::ReadSecretLine("administrator password: ");
        if (!szRead) {
            return "--admin-password: no password on standard input";
        }
        szPassword = *szRead;
    }
    zorn::cli::OptionEdits edits;
    // Dereferenced unchecked: a register dialog must exist for the chip type that run selected.
    const DialogDesign& design = *FindRegisterDialog(project.nChipType);
    // The edits are checked before any dialog opens, so a bad name or value returns before
    // RunRegisterConfig is called.
    if (std::string szProblem =
            edits.Parse(design, options.edits, szPassword, options.bHavePassword);
        !szProblem.empty()) {
        return szProblem;
    }
    uint32_t dwOptFlags = 0; // the cache switches live in µVision's project, not in the file
    const std::string szProject = CombinePath(szFolder.c_str(), "project").Str();
    // RunRegisterConfig drives the dialogs through the runner: 1 means success, kOptionsNotSaved a
    // failed store, and any other result is explained by the edits' recorded error or, with none,
    // by the dialog not opening.
    const int32_t nEnd =
        zorn::debugger::RunRegisterConfig(project, dwOptFlags, szProject.c_str(), edits.Runner());
    if (nEnd == 1) {
        return "";
    }
    if (nEnd == zorn::debugger::kOptionsNotSaved) {
        return "cannot store the options in " +
               CombinePath(szFolder.c_str(), zorn::debugger::kProjectOptionFile).Str();
    }
    return edits.Error().empty() ? "the dialog could not be opened on " + szFolder : edits.Error();
}

int run(const Options& options) {
    std::string szChip = options.szChip;
    // Each check below stops at the first problem and returns what fail gives.
    if (!zorn::cli::RequireChip(szChip)) {
        return zorn::cli::kExitFailure;
    }
    const ChipInfo* pChip = zorn::cli::FindChipOrFail(szChip);
    if (!pChip) {
        return zorn::cli::kExitFailure;
    }
    // An existing path that is not a folder and a missing path get different messages.
    if (!IsDirectory(options.szFolder.c_str())) {
        return zorn::cli::fail(PathExists(options.szFolder.c_str())
                                   ? options.szFolder + ": is not a folder"
                                   : "folder " + options.szFolder + " does not exist");
    }
    // Looked up and applied first, because --create below needs the tool configuration before it
    // can use the template.
    const zorn::cli::ConfigLookup config = zorn::cli::LookUpConfig(options.szConfDir);
    zorn::cli::ApplyConfig(config);
    const std::string szFile =
        CombinePath(options.szFolder.c_str(), zorn::debugger::kProjectOptionFile).Str();
    // A missing option file is an error unless --create asks for it to be made from the template.
    if (!PathExists(szFile.c_str())) {
        if (!options.bCreate) {
            return zorn::cli::fail(szFile + " does not exist (--create starts it from " +
                                   zorn::debugger::ProjectTemplatePath() + ")");
        }
        if (config.config.szPath.empty()) {
            return zorn::cli::fail(
                "cannot open the template: " +
                zorn::cli::ConfigProblem(config, zorn::cli::ConfigNeed::ToolConfig));
        }
        // EnsureProjectOptionFile tells a missing template apart from other failures to create the
        // file.
        const int32_t nResult = zorn::debugger::EnsureProjectOptionFile(szFile);
        if (nResult == zorn::debugger::kTemplateMissing) {
            return zorn::cli::fail("cannot open the template " +
                                   zorn::debugger::ProjectTemplatePath());
        }
        if (nResult != 0) {
            return zorn::cli::fail("cannot create " + szFile);
        }
    }
    // From here the option file is the configuration that ReadCheckedUiOptions reads and the
    // dialog's OK stores to.
    if (!SetConfigFile(szFile.c_str())) {
        return zorn::cli::fail(zorn::cli::ConfigReadFailure(szFile));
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
    // The switches and option words are derived from the stored record before any edit, so the
    // dialog starts from the project's current state.
    ApplyFlashSwitches(project, record);
    project.ccfg = EncodeOptionWords(project.nChipType, record);
    // With no --set the record is only shown; with edits, a failed dialog returns before anything
    // is printed.
    if (!options.edits.empty()) {
        if (const std::string szProblem = editInDialog(options, project, options.szFolder);
            !szProblem.empty()) {
            return zorn::cli::fail(szProblem);
        }
        // The record as the dialog's OK stored it.
        if (const std::string szProblem =
                zorn::debugger::ReadCheckedUiOptions(project.nChipType, record);
            !szProblem.empty()) {
            return zorn::cli::fail(szFile + ": " + szProblem);
        }
    }
    // As the dialog shows them: with the end sector the chip's encoding takes.
    EncodeOptionWordsAdjusting(project.nChipType, record);
    const auto settings =
        zorn::cli::OptionEdits::Settings(*FindRegisterDialog(project.nChipType), record);
    const auto block = OptionBlockBytes(project.ccfg);
    const uint16_t wBlockAddress = SelectedLayout(project).wOptionBlock;

    // Two uppercase hex digits per byte, so bytes 0x12 and 0xAB give "12AB"; szByte holds the two
    // digits and the terminator.
    std::string szBlock;
    for (uint8_t byte : block) {
        char szByte[3];
        std::snprintf(szByte, sizeof szByte, "%02X", byte);
        szBlock += szByte;
    }
    if (options.bJson) {
        auto words = zorn::cli::Json::object();
        for (size_t i = 0; i < block.size(); ++i) {
            // A key such as "0x401C" takes six characters plus the terminator, within the eight
            // reserved.
            char szAddress[8];
            std::snprintf(szAddress, sizeof szAddress, "0x%04X", project.ccfg.wAddress[i]);
            words[szAddress] = block[i];
        }
        // In JSON mode only the JSON reaches standard output, and the command returns 0 without
        // printing the text lines below.
        const zorn::cli::Json json = {{"chip", zorn::cli::TextOrNull(pChip->szDeviceName)},
                                      {"words", words},
                                      {"block", szBlock},
                                      {"block_address", wBlockAddress},
                                      {"settings", zorn::cli::JsonObject(settings)}};
        zorn::cli::PrintJson(json);
        return 0;
    }
    std::printf("chip %s, options from %s\n", pChip->szDeviceName, szFile.c_str());
    for (size_t i = 0; i < block.size(); ++i) {
        std::printf("0x%04X = 0x%02X\n", project.ccfg.wAddress[i], block[i]);
    }
    std::printf("option block at 0x%04X: %s\n", wBlockAddress, szBlock.c_str());
    std::printf("settings:%s\n", zorn::cli::OptionEdits::SettingsText(settings).c_str());
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    // Shared so that the option bindings and the action closure keep the same Options alive after
    // setup returns.
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "options", "Show (or edit with --set) the option words (0x401C-0x401F) and the 4-byte "
                   "option block that a project's Km40ProjCfg.ini gives a chip");
    zorn::cli::AddChipOption(*command, options->szChip, "Chip device name (KMC4001 ... KM2022)");
    command->add_option("--project-dir", options->szFolder,
                        "Folder holding Km40ProjCfg.ini (default: the current folder)");
    command->add_flag("--create", options->bCreate,
                      "Create a missing Km40ProjCfg.ini from the template zorn.ini (see --conf)");
    command->add_option("--conf", options->szConfDir, zorn::cli::kConfOptionHelp);
    command->add_option("--set", options->edits,
                        "Edit the option record as the chip's Register Config dialog does, then "
                        "store it as its OK does (record, and the C51 header below the host "
                        "folder's parent). NAME=VALUE, repeatable; NAMEs (not every chip has "
                        "all): protect=off|full|partial, start-sector=N (KMC4001), end-sector=N, "
                        "lvr=2.8V|3.0V|3.5V|3.8V, lvw=7V|8V|9V|10V (KM20x2: 4.2V|4.5V), "
                        "lvw-interrupt, watchdog, wdt-reset, vcc-mode, zornk-mod, mtp16k, "
                        "verify-pram, vbb-disable, undervoltage-protect, spd2, mcd =on|off, "
                        "clock=internal|external, xt-freq=0-8MHz|4-12MHz|8-25MHz|25-48MHz, "
                        "glitch-filter=unused|10ns|15ns|20ns, ext-clock-mode=crystal|oscillator, "
                        "system-clock=24MHz|12MHz|6MHz|3MHz");
    command->add_flag("--admin-password", options->bHavePassword,
                      "Log in as administrator, for what the administrator-form dialogs keep "
                      "behind their login (partial protection, its end sector, 2.8V on "
                      "KM4015/KM20x2): the password is asked for without echo, or read from the "
                      "first line of standard input when that is no terminal (never taken from "
                      "the command line); see `zorn admin-password`");
    command->add_flag("--json", options->bJson,
                      "Print {chip, words: {\"0x401C\": ...}, block: hex, block_address, "
                      "settings: {name: value}}");
    // Parsing only records the action; run executes later, whenever the caller invokes action.
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

// A namespace-scope object whose construction hands the command name and setup to
// CommandRegistration.
const zorn::cli::CommandRegistration registration{"options", setup};

} // namespace
