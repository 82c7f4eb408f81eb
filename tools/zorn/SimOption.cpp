// The global --sim flag: the virtual emulator takes the place of the USB disks, as with
// ZORN_EMULATOR=sim. Every command accepts it, before or after its name.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "SimTarget.hpp"

#include "SimDeviceSource.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Commands that work on files alone (or on their own 8051 core): with the virtual emulator asked
// for they neither lock nor load its state, so a damaged state file or a running target cannot
// stop them.
constexpr const char* kCommandsWithoutEmulator[] = {
    "admin-password", "bootscript",     "header",  "hex2bin",
    "keil install",   "keil uninstall", "options", "sim exec",
};

// The chosen command with its group: "flash", "sim exec".
std::string chosenCommand(CLI::App& app) {
    std::string szPath;
    for (CLI::App* pApp = &app; !pApp->get_subcommands().empty();) {
        pApp = pApp->get_subcommands().front();
        szPath += (szPath.empty() ? "" : " ") + pApp->get_name();
    }
    return szPath;
}

bool usesEmulator(CLI::App& app) {
    const std::string szCommand = chosenCommand(app);
    for (const char* szName : kCommandsWithoutEmulator) {
        if (szCommand == szName) {
            return false;
        }
    }
    return true;
}

void addSimFlag(CLI::App& app, bool& bSim) {
    app.add_flag("--sim", bSim,
                 "Use the virtual emulator instead of USB disks (as ZORN_EMULATOR=sim)");
    for (CLI::App* pCommand : app.get_subcommands({})) {
        addSimFlag(*pCommand, bSim);
    }
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pSim = std::make_shared<bool>(false);
    addSimFlag(app, *pSim);
    // Runs after the chosen command has stored its action: the emulator must be in place
    // before that action searches for devices.
    app.final_callback([pSim, &app, &action] {
        if (!usesEmulator(app)) {
            return;
        }
        if (*pSim) {
            zorn::cli::RequestSimEmulator();
        }
        std::string szError;
        if (!zorn::sim::InstallSimFromEnvironment(szError)) {
            action = [szError] { return zorn::cli::fail(szError); };
            return;
        }
        // The whole command is one read-modify-write of the emulator's state: other processes
        // wait for it, and what it changed is saved once, at its end.
        if (const auto pEmulator = zorn::sim::InstalledEmulator(); pEmulator && action) {
            action = [pEmulator, command = std::move(action)] {
                std::string szHoldError;
                zorn::sim::StateHold hold(*pEmulator);
                if (!hold.Acquire(szHoldError)) {
                    return zorn::cli::fail(szHoldError);
                }
                const int nExit = command();
                if (!hold.Release(szHoldError)) {
                    return zorn::cli::fail(szHoldError);
                }
                return nExit;
            };
        }
    });
}

// Sorts after every command name, so that all commands exist when the flag is added.
const zorn::cli::CommandRegistration registration{"~sim-option", setup};

} // namespace
