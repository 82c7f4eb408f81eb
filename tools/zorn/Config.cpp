// zorn config: which configuration, boot script, firmware folder and log folder the commands use,
// and why.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "ConfigLookup.hpp"
#include "Json.hpp"

#include "Paths.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using zorn::cli::ConfigLookup;
using zorn::cli::Json;

struct Options {
    // Filled by --conf and --json during parsing, then read by run.
    std::string szConfDir;
    bool bJson = false;
};

Json fileJson(const zorn::cli::ConfigFile& file) {
    // With no path, both "path" and "from" are null, even when a reason was recorded.
    return {{"path", zorn::cli::TextOrNull(file.szPath.empty() ? nullptr : file.szPath.c_str())},
            {"from", zorn::cli::TextOrNull(file.szPath.empty() ? nullptr : file.szReason.c_str())}};
}

void printPlace(const char* szWhat, const std::string& szPath, const std::string& szWhy) {
    // The label is padded to 10 columns: printPlace("Code", "/opt/z/Code", "missing") prints "Code
    // /opt/z/Code  [missing]".
    std::printf("%-10s %s%s\n", szWhat, szPath.empty() ? "(not found)" : szPath.c_str(),
                szWhy.empty() ? "" : ("  [" + szWhy + "]").c_str());
}

int run(const Options& options) {
    const ConfigLookup lookup = zorn::cli::LookUpConfig(options.szConfDir);
    // The problem is judged for the BringUp need and decides both the exit code and the "error"
    // member.
    const std::string szProblem = ConfigProblem(lookup, zorn::cli::ConfigNeed::BringUp);
    const bool bCodeThere = IsDirectory(lookup.szCodeFolder.c_str());
    if (options.bJson) {
        Json searched = Json::array();
        for (const zorn::cli::ConfigFolder& folder : lookup.searched) {
            // Whether each searched folder exists is checked again here, at print time.
            searched.push_back({{"path", folder.szPath},
                                {"from", folder.szReason},
                                {"exists", IsDirectory(folder.szPath.c_str())}});
        }
        const Json json = {
            {"ok", szProblem.empty()},
            {"config", fileJson(lookup.config)},
            {"boot_script", fileJson(lookup.bootScript)},
            {"code_folder", {{"path", lookup.szCodeFolder}, {"exists", bCodeThere}}},
            {"log_folder",
             {{"path", zorn::cli::TextOrNull(
                           lookup.szLogFolder.empty() ? nullptr : lookup.szLogFolder.c_str())},
              {"from", lookup.szLogReason}}},
            {"searched", searched},
            {"error", zorn::cli::TextOrNull(szProblem.empty() ? nullptr : szProblem.c_str())}};
        zorn::cli::PrintJson(json);
    } else {
        printPlace("zorn.ini", lookup.config.szPath, lookup.config.szReason);
        printPlace("Zorn.conf", lookup.bootScript.szPath, lookup.bootScript.szReason);
        printPlace("Code", lookup.szCodeFolder, bCodeThere ? "" : "missing");
        printPlace("log", lookup.szLogFolder, lookup.szLogReason);
        std::printf("searched, in this order:\n");
        for (const zorn::cli::ConfigFolder& folder : lookup.searched) {
            std::printf("  %s%s  [%s]\n", folder.szPath.c_str(),
                        IsDirectory(folder.szPath.c_str()) ? "" : " (none)",
                        folder.szReason.c_str());
        }
    }
    // With --json the failure is already in the printed document, so the exit is 0 or 1 without
    // fail(); in text mode a problem goes through fail() to stderr and gives 1.
    return szProblem.empty() || options.bJson ? (szProblem.empty() ? 0 : zorn::cli::kExitFailure)
                                              : zorn::cli::fail(szProblem);
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "config", "Show which zorn.ini, boot script, firmware folder and log folder the commands "
                  "use, why, and the folders searched for them");
    command->add_option("--conf", options->szConfDir, zorn::cli::kConfOptionHelp);
    command->add_flag("--json", options->bJson,
                      "Print {ok, config, boot_script, code_folder, log_folder, searched, error}");
    // Parsing only stores the work in action; run happens after the whole command line has been
    // parsed.
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

const zorn::cli::CommandRegistration registration{"config", setup};

} // namespace
