// zorn sim serial [--timeout SECONDS]: a terminal on the virtual target's serial port. It runs
// the target as `zorn run` does; what the program sends appears on standard output as it
// comes, and what is typed (or piped) on standard input goes to the program's receiver.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "RunTarget.hpp"
#include "SimDeviceSource.hpp"
#include "SimTarget.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The command is about the virtual emulator whatever the environment says.
int runOnSim(const zorn::cli::RunOptions& options) {
    zorn::cli::RequestSimEmulator();
    std::string szError;
    if (!zorn::sim::InstallSimFromEnvironment(szError)) {
        return zorn::cli::fail(szError);
    }
    return zorn::cli::RunTarget(options);
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    CLI::App& group = zorn::cli::commandGroup(app, "sim", "The virtual emulator and its 8051 core");
    auto pOptions = std::make_shared<zorn::cli::RunOptions>();
    pOptions->bSerial = true;
    pOptions->bSerialInput = true;
    pOptions->bStopOnStderr = true;
    CLI::App* pCommand = group.add_subcommand(
        "serial", "Run the virtual target with its serial port on this terminal: output as it "
                  "comes, input to the target, until the timeout or Ctrl-C");
    pCommand
        ->add_option("--timeout", pOptions->dTimeoutSeconds,
                     "Stop the target after this many seconds, up to a year (default: no limit)")
        ->check(zorn::cli::TimeoutSeconds());
    pCommand->callback(
        [pOptions, &action] { action = [pOptions] { return runOnSim(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"sim serial", setup};

} // namespace
