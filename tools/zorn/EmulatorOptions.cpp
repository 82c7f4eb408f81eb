// The global emulator options, which every command accepts before or after its name: --sim,
// the virtual emulator in place of the USB disks (as ZORN_EMULATOR=sim), and --probe, the
// emulator to work with when several are attached (as ZORN_PROBE).

#include "AttachedEmulators.hpp"
#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "ProbeChoice.hpp"
#include "SimTarget.hpp"

#include "SerialFilterSource.hpp"
#include "SimDeviceSource.hpp"
#include "VLResult.hpp"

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

struct EmulatorOptions {
    bool bSim = false;
    std::string szProbe;
};

void addOptions(CLI::App& app, EmulatorOptions& options) {
    app.add_flag("--sim", options.bSim,
                 "Use the virtual emulator instead of USB disks (as ZORN_EMULATOR=sim)");
    app.add_option("--probe", options.szProbe,
                   "The emulator to work with, by serial number or by index in `zorn list` "
                   "(default: ZORN_PROBE, else the only one attached)");
    for (CLI::App* pCommand : app.get_subcommands({})) {
        addOptions(*pCommand, options);
    }
}

// Leaves only the chosen emulator in sight of the command. The virtual emulator is always just
// one, so without a probe it is not looked for twice.
int selectProbe(const std::string& szProbe) {
    if (szProbe.empty() && zorn::sim::InstalledEmulator()) {
        return 0;
    }
    std::vector<std::string> serials;
    const int32_t nResult = zorn::cli::VisitAttachedEmulators(
        [&serials](const std::vector<const zorn::usb::C_VLUsbDeviceInfo*>& devices) {
            for (const zorn::usb::C_VLUsbDeviceInfo* pInfo : devices) {
                serials.emplace_back(pInfo->GetSerialNumber());
            }
        });
    if (nResult != zorn::usb::kResultOk && nResult != zorn::usb::kResultInstallProblem) {
        // Without a probe the command finds out and says why itself.
        return szProbe.empty() ? 0
                               : zorn::cli::fail("could not list the USB disks (code " +
                                                 std::to_string(nResult) + ")");
    }
    std::string szSerial;
    std::string szError;
    if (!zorn::cli::ChooseProbe(serials, szProbe, szSerial, szError)) {
        return zorn::cli::fail(szError);
    }
    if (!szSerial.empty()) {
        zorn::usb::SetCurrentDeviceSource(
            zorn::usb::SerialFilterSource(zorn::usb::CurrentDeviceSource(), szSerial));
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pOptions = std::make_shared<EmulatorOptions>();
    addOptions(app, *pOptions);
    // Runs after the chosen command has stored its action: the emulator must be in place
    // before that action searches for devices.
    app.final_callback([pOptions, &app, &action] {
        if (!usesEmulator(app)) {
            return;
        }
        if (pOptions->bSim) {
            zorn::cli::RequestSimEmulator();
        }
        std::string szError;
        if (!zorn::sim::InstallSimFromEnvironment(szError)) {
            action = [szError] { return zorn::cli::fail(szError); };
            return;
        }
        // `zorn list` shows them all; every other command works with one.
        if (action && chosenCommand(app) != "list") {
            const char* szEnvironment = std::getenv("ZORN_PROBE");
            const std::string szProbe = !pOptions->szProbe.empty()
                                            ? pOptions->szProbe
                                            : std::string(szEnvironment ? szEnvironment : "");
            action = [szProbe, command = std::move(action)] {
                const int nExit = selectProbe(szProbe);
                return nExit != 0 ? nExit : command();
            };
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

// Sorts after every command name, so that all commands exist when the options are added.
const zorn::cli::CommandRegistration registration{"~emulator-options", setup};

} // namespace
