// zorn bootscript: parses a boot script and lists its CPU type, version verdict and steps.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "JsonWriter.hpp"

#include "ConfigAccess.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string szFile;
    std::string szHostDir;
    bool bJson = false;
};

std::string orNone(const char* szText) {
    return szText ? szText : "?";
}

void printJson(int32_t nCpu, bool bAccepted, const C_CLString& message,
               const std::vector<BootStep>& steps) {
    zorn::cli::JsonWriter json;
    json.beginObject();
    json.key("cpu").value(nCpu);
    json.key("version_accepted").value(bAccepted);
    json.key("message").value(message.Str());
    json.key("steps").beginArray();
    for (const BootStep& step : steps) {
        json.beginObject();
        json.key("section").value(step.szSectionName.Str());
        json.key("action").beginObject();
        json.key("type").value(step.nActionType);
        json.key("name").value(BootActionName(step.nActionType));
        json.endObject();
        json.key("chip").value(step.nChipType);
        json.key("disabled").value(step.nDisabled != 0);
        json.key("address").value(step.dwAddress);
        json.key("length").value(step.nLength);
        json.key("readback").value(step.nReadBackVerify);
        json.key("command").value(step.szCommand.Str());
        json.key("code_file").value(step.szCodeFile.Str());
        json.key("registers").beginArray();
        for (unsigned j = 0; j < step.wRegisterNum; ++j) {
            json.beginArray().value(step.dwRegAddress[j]).value(step.dwRegValue[j]).endArray();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.endObject();
    std::printf("%s\n", json.str().c_str());
}

void printText(int32_t nCpu, bool bAccepted, const C_CLString& message,
               const std::vector<BootStep>& steps) {
    std::printf("CPU type: %d (%s)\n", nCpu, orNone(BootCpuName(nCpu)).c_str());
    std::printf("Version: %s\n", bAccepted ? "accepted" : "not accepted");
    if (!message.IsEmpty()) {
        std::printf("Message: %s\n", message.GetText());
    }
    std::printf("Steps: %zu\n", steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const BootStep& step = steps[i];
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

int run(const Options& options) {
    if (!options.szHostDir.empty()) {
        SetModulePathOverride(options.szHostDir.c_str());
    }
    int32_t nCpu = kCpuTypeDefault;
    std::vector<BootStep> steps;
    if (!ParseBootScript(options.szFile.c_str(), &nCpu, steps)) {
        return zorn::cli::fail(GetLastParserMessage().Str());
    }
    const C_CLString message = GetLastParserMessage();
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
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

const zorn::cli::CommandRegistration registration{"bootscript", setup};

} // namespace
