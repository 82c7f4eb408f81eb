// zorn sim load: programs the virtual emulator's flash directly from an Intel HEX file, as a
// chip that left the factory programmed, and resets the target.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"
#include "SimDeviceSource.hpp"
#include "SimTarget.hpp"

#include "HexLoader.hpp"
#include "NorFlash.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// An empty szChip keeps the chip the emulator already has.
struct Options {
    std::string szProgram;
    std::string szChip;
};

int run(const Options& options) {
    std::string szError;
    // Uses the emulator installed for this run if there is one, else the one the environment
    // describes.
    const auto pEmulator = zorn::cli::OpenSimTarget(szError);
    if (!pEmulator) {
        return zorn::cli::fail(szError);
    }
    // Choosing the chip, programming and saving are one change of the emulator's state.
    zorn::sim::StateHold hold(*pEmulator);
    // The hold lasts until run returns, covering every error return below as well.
    if (!hold.Acquire(szError)) {
        return zorn::cli::fail(szError);
    }
    // Status is read under the hold, so the chip compared below is the one the saved state holds.
    const zorn::sim::SimChip* pChip = pEmulator->Status().pChip;
    if (!options.szChip.empty()) {
        // Accepts whatever ChipFromText understands; the help lists names and the numbers 1-10.
        pChip = zorn::sim::ChipFromText(options.szChip);
        if (!pChip) {
            return zorn::cli::fail("unknown chip \"" + options.szChip + "\"");
        }
    }
    // Gaps stay erased, as the flash download leaves them.
    std::vector<uint8_t> image(pChip->dwFlashSize, zorn::sim::NorFlash::kErased);
    // The image is sized to the chosen chip's flash, so the file is loaded against that size, not
    // the current chip's.
    const zorn::sim::HexLoadResult loaded = zorn::sim::loadIntelHexFile(options.szProgram, image);
    if (!loaded.ok) {
        return zorn::cli::fail(loaded.error);
    }
    // The chip is switched only when it differs from the current one; the steps short-circuit, so
    // a failure stops the later ones and its message is reported.
    if ((pChip != pEmulator->Status().pChip && !pEmulator->SelectChip(*pChip, szError)) ||
        !pEmulator->LoadProgram(image, szError) || !pEmulator->Save(szError)) {
        return zorn::cli::fail(szError);
    }
    char szText[160];
    std::snprintf(szText, sizeof szText,
                  "Loaded %zu bytes into the flash of the virtual %s (flash CRC 0x%04X); target "
                  "reset.",
                  loaded.bytes, pChip->szName, pEmulator->Status().wFlashCrc);
    // The same facts in both forms, with the CRC read after the save.
    zorn::cli::PrintResult({{"chip", pChip->szName},
                            {"bytes", loaded.bytes},
                            {"flash_crc", pEmulator->Status().wFlashCrc}},
                           szText);
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    CLI::App& group = zorn::cli::commandGroup(app, "sim", "The virtual emulator and its 8051 core");
    auto pOptions = std::make_shared<Options>();
    CLI::App* command = group.add_subcommand(
        "load", "Program the virtual emulator's flash from an Intel HEX file, as a chip that "
                "left the factory programmed, and reset the target");
    command->add_option("PROGRAM", pOptions->szProgram, "Intel HEX file")->required();
    command->add_option("--chip", pOptions->szChip,
                        "Put a fresh chip of this kind in first (KMC4001, KM4012, KM4013, KM4032, "
                        "KM3001, KM4002, KM4015, KM4025, KM2012, KM2022 or 1-10)");
    // Parsing only stores the action to run later.
    command->callback([pOptions, &action] { action = [pOptions] { return run(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"sim load", setup};

} // namespace
