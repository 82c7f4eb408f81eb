// zorn bringup: the emulator bring-up of a flash download on its own. An emulator without
// firmware gets it through the boot script; each step is listed with what became of it.

#include "ChipOption.hpp"
#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "ConfigLookup.hpp"
#include "Json.hpp"
#include "LoadSession.hpp"

#include "BootScript.hpp"

#include <cstdio>
#include <memory>

namespace {

using zorn::debugger::DriverContext;
namespace protocol = zorn::protocol;

struct Options {
    zorn::cli::LoadOptions load;
};

int bringUp(Options options) {
    // Without a chip the bring-up runs as for a chip that needs no entry commands.
    if (!zorn::cli::ChipFromProjectSettings(options.load.szChip)) {
        return zorn::cli::kExitFailure;
    }
    zorn::cli::LoadSession session(options.load);
    // Without a chip only the configuration is looked up. With one, the whole session is prepared.
    // Any nonzero exit code is returned as it is.
    if (const int nExit =
            options.load.szChip.empty()
                ? zorn::cli::UseConfig(options.load.szConfDir, zorn::cli::ConfigNeed::BringUp)
                : session.Prepare()) {
        return nExit;
    }
    DriverContext& driver = session.Driver();
    if (driver.Connect() != 0) {
        return zorn::cli::fail(zorn::cli::NoEmulatorMessage());
    }
    protocol::VLCommInterface& comm = driver.Comm();
    // BringUp reports success as 1.
    const bool bOk = driver.BringUp() == 1;
    // Without firmware the boot script ran up to the step it ended at.
    const bool bRan = comm.GetDeviceType() == protocol::kDeviceTypeNoFirmware;
    const std::vector<BootStep>& steps = comm.BootSteps();
    const size_t nLast = comm.GetLastStep();
    auto stepsJson = zorn::cli::Json::array();
    for (size_t n = 0; n < steps.size(); ++n) {
        const BootStep& step = steps[n];
        const char* szAction = BootActionName(step.nActionType);
        // "disabled" wins over the position in the script. With nLast = 2 and a failure, steps 1
        // and 2 are done, step 3 is FAILED and later steps are not run. With success, step 3
        // onward shows "not run".
        const char* szState = !bRan                 ? "not needed"
                              : step.nDisabled != 0 ? "disabled"
                              : n < nLast           ? "done"
                              : n == nLast && !bOk  ? "FAILED"
                                                    : "not run";
        if (zorn::cli::JsonRequested()) {
            stepsJson.push_back({{"step", n + 1},
                                 {"action", zorn::cli::TextOrNull(szAction)},
                                 {"state", szState},
                                 {"alias", step.szAlias.GetText()}});
        } else {
            std::printf("step %zu  %-16s %-10s %s\n", n + 1, szAction ? szAction : "?", szState,
                        step.szAlias.GetText());
        }
    }
    // What the emulator says now, not what the steps lead one to expect.
    const bool bAnswered = bOk && comm.QueryDeviceType() == 0;
    const bool bFirmware = bAnswered && comm.GetDeviceType() == protocol::kDeviceTypeFirmware;
    // Disconnect comes before the report. The comm object is still read afterwards for the last
    // file problem.
    driver.Disconnect();
    const std::string szError = !bOk         ? "bring-up failed"
                                : !bAnswered ? "the emulator does not answer after bring-up"
                                : !bFirmware ? "the emulator reports no firmware after bring-up"
                                             : "";
    if (zorn::cli::JsonRequested()) {
        // The JSON document is printed even on failure, and it carries szError.
        zorn::cli::PrintJsonDocument({{"firmware_loaded", bRan}, {"steps", stepsJson}}, szError);
    }
    // On a failed bring-up the file problem is printed before the general error.
    if (!bOk && !comm.GetLastFileProblem().empty()) {
        std::fprintf(stderr, "zorn: error: %s\n", comm.GetLastFileProblem().c_str());
    }
    if (!szError.empty()) {
        return zorn::cli::fail(szError);
    }
    if (!zorn::cli::JsonRequested()) {
        std::printf("emulator ready (firmware running)\n");
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "bringup", "Bring the emulator up: load its firmware through the boot script when it "
                   "has none, then enter debugging mode");
    zorn::cli::AddChipOption(*command, options->load.szChip,
                             "Chip device name: KM4015, KM4025, KM2012 and KM2022 get their "
                             "entry commands");
    command->add_option("--conf", options->load.szConfDir, zorn::cli::kConfOptionHelp);
    // The action is set only when bringup is the chosen subcommand. It copies the options at call
    // time.
    command->callback([options, &action] { action = [options] { return bringUp(*options); }; });
}

const zorn::cli::CommandRegistration registration{"bringup", setup};

} // namespace
