// zorn: command-line programmer and debugger for KM40xx 8051 chips on the ZORN emulator.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Paths.hpp"
#include "ZornVersion.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    CLI::App app{"zorn - program and debug KM40xx 8051 chips through the ZORN in-circuit emulator"};
    app.set_version_flag("--version", std::string("zorn ") + zorn::kVersion);
    app.require_subcommand(1);

    // The CLI's host folder may be named in the environment; the driver DLL has no such switch.
    if (const char* szHostDir = std::getenv("ZORN_HOST_DIR"); szHostDir && *szHostDir) {
        SetModulePathOverride(szHostDir);
    }

    // Failures, malformed command lines among them, answer a --json request in JSON as well.
    for (int n = 1; n < argc; ++n) {
        if (std::string(argv[n]) == "--json") {
            zorn::cli::SetJsonRequested(true);
        }
    }

    zorn::cli::CommandAction action;
    zorn::cli::setupCommands(app, action);

    int nExit = 0;
    try {
        app.parse(argc, argv);
        nExit = action ? action() : 0;
        zorn::cli::PrintJsonOutcome(nExit);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with their own output.
        if (error.get_exit_code() == 0) {
            nExit = app.exit(error);
        } else {
            zorn::cli::ReportUsageError(app, error.what(), argc, argv);
            nExit = zorn::cli::kExitUsage;
        }
    } catch (const std::exception& error) {
        // Whatever a command did not foresee still ends as a plain error, never an abort.
        nExit = zorn::cli::fail(error.what());
    } catch (...) {
        nExit = zorn::cli::fail("unexpected failure");
    }
    // Output that never arrived (a full disk, a closed pipe) is a failure like any other.
    return zorn::cli::FinishOutput(nExit);
}
