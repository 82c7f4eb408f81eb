// zorn bootscript: parses a boot script and lists its CPU type, version verdict and steps.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"

#include "ConfigAccess.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Filled by CLI11 through the shared pointer that setup creates.
struct Options {
    std::string szFile;
    std::string szHostDir;
    bool bJson = false;
};

// Stands in "?" for a name lookup that gives null, for example an unknown CPU or action type.
std::string orNone(const char* szText) {
    return szText ? szText : "?";
}

// Prints one object holding each register as an [address, value] pair. wRegisterNum bounds both
// register arrays.
void printJson(int32_t nCpu, bool bAccepted, const C_CLString& message,
               const std::vector<BootStep>& steps) {
    zorn::cli::Json json = {{"cpu", nCpu},
                            {"version_accepted", bAccepted},
                            {"message", message.Str()},
                            {"steps", zorn::cli::Json::array()}};
    for (const BootStep& step : steps) {
        auto registers = zorn::cli::Json::array();
        for (unsigned j = 0; j < step.wRegisterNum; ++j) {
            registers.push_back({step.dwRegAddress[j], step.dwRegValue[j]});
        }
        json["steps"].push_back(
            {{"section", step.szSectionName.Str()},
             {"action",
              {{"type", step.nActionType},
               {"name", zorn::cli::TextOrNull(BootActionName(step.nActionType))}}},
             {"chip", step.nChipType},
             {"disabled", step.nDisabled != 0},
             {"address", step.dwAddress},
             {"length", step.nLength},
             {"readback", step.nReadBackVerify},
             {"command", step.szCommand.Str()},
             {"code_file", step.szCodeFile.Str()},
             {"registers", registers}});
    }
    zorn::cli::PrintJson(json);
}

void printText(int32_t nCpu, bool bAccepted, const C_CLString& message,
               const std::vector<BootStep>& steps) {
    // The number is printed even when BootCpuName knows no name for it.
    std::printf("CPU type: %d (%s)\n", nCpu, orNone(BootCpuName(nCpu)).c_str());
    std::printf("Version: %s\n", bAccepted ? "accepted" : "not accepted");
    if (!message.IsEmpty()) {
        std::printf("Message: %s\n", message.GetText());
    }
    std::printf("Steps: %zu\n", steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const BootStep& step = steps[i];
        // Steps are numbered from 1, two characters wide, and a disabled step is marked at the end
        // of its line.
        std::printf("%2zu [%s] %s (%d)%s\n", i + 1, step.szSectionName.GetText(),
                    orNone(BootActionName(step.nActionType)).c_str(), step.nActionType,
                    step.nDisabled ? " disabled" : "");
        std::printf("     chip %d, address 0x%08X, length %d, read-back verify %d\n",
                    step.nChipType, step.dwAddress, step.nLength, step.nReadBackVerify);
        if (!step.szCommand.IsEmpty()) {
            std::printf("     command: %s\n", step.szCommand.GetText());
        }
        if (!step.szCodeFile.IsEmpty()) {
            std::printf("     code file: %s\n", step.szCodeFile.GetText());
        }
        for (unsigned j = 0; j < step.wRegisterNum; ++j) {
            std::printf("     register 0x%08X = 0x%08X\n", step.dwRegAddress[j],
                        step.dwRegValue[j]);
        }
    }
}

// Parses the script and prints it as text or JSON. It returns 0 whenever parsing succeeds, even if
// the version is not accepted.
int run(const Options& options) {
    if (!options.szHostDir.empty()) {
        // Set before parsing so that code file names resolve against the given folder.
        SetModulePathOverride(options.szHostDir.c_str());
    }
    int32_t nCpu = kCpuTypeDefault;
    std::vector<BootStep> steps;
    if (!ParseBootScript(options.szFile.c_str(), &nCpu, steps)) {
        // On a parse failure the parser's last message becomes the error.
        return zorn::cli::fail(GetLastParserMessage().Str());
    }
    const C_CLString message = GetLastParserMessage();
    // On success, a non-empty parser message means the version was not accepted, and it is shown
    // instead of failing.
    const bool bAccepted = message.IsEmpty();
    if (options.bJson) {
        printJson(nCpu, bAccepted, message, steps);
    } else {
        printText(nCpu, bAccepted, message, steps);
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "bootscript", "Parse a boot script (Zorn.conf) and list its CPU type, version and steps");
    command->add_option("file", options->szFile, "Boot script file")->required();
    command->add_flag("--json", options->bJson,
                      "Print one JSON object: cpu, version_accepted, message, steps (section, "
                      "action {type, name}, chip, disabled, address, length, readback, command, "
                      "code_file, registers [[address, value], ...])");
    command->add_option("--host-dir", options->szHostDir,
                        "Host folder that code file names resolve against (default: "
                        "$ZORN_HOST_DIR, else the folder of zorn itself)");
    // Both lambdas share ownership of options, so the parsed values survive until the action runs.
    // The action is set only when this subcommand is chosen.
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

const zorn::cli::CommandRegistration registration{"bootscript", setup};

} // namespace
