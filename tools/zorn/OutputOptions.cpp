// The global output options, which every command accepts before or after its name: --json for a
// JSON document on stdout, -q to keep only results, warnings and errors, -v to add the driver's
// debug texts.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"

namespace {

using zorn::cli::Verbosity;

// main reads --json from the command line before parsing, so that malformed command lines are
// answered in JSON too; the flag is declared here so that every command accepts it.
// Commands whose output is no result: a shell script, the debug adapter's protocol, the target's
// own terminal.
bool printsResult(const CLI::App& app) {
    for (const char* szName : {"completion", "dap", "serial"}) {
        if (app.get_name() == szName) {
            return false;
        }
    }
    return true;
}

void addOptions(CLI::App& app) {
    // Commands that describe their document in their own --json help keep it.
    if (printsResult(app) && !app.get_option_no_throw("--json")) {
        app.add_flag("--json")->description(
            "Print the result as one JSON document on stdout (with \"schema\" and \"ok\"; "
            "failures as {\"ok\": false, \"error\": ...})");
    }
    app.add_flag_callback(
        "-q,--quiet", [] { zorn::cli::SetVerbosity(Verbosity::Quiet); },
        "Print only results, warnings and errors: no progress, no driver chatter");
    app.add_flag_callback(
        "-v,--verbose", [] { zorn::cli::SetVerbosity(Verbosity::Verbose); },
        "Also print the driver's debug texts (on stderr)");
    for (CLI::App* pCommand : app.get_subcommands({})) {
        addOptions(*pCommand);
    }
}

void setup(CLI::App& app, zorn::cli::CommandAction&) {
    addOptions(app);
}

// Sorts after every command name, so that all commands exist when the options are added.
const zorn::cli::CommandRegistration registration{"~output-options", setup};

} // namespace
