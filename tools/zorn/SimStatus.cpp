// zorn sim status: what the virtual emulator holds now (its persisted state).

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"
#include "SimTarget.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Fixed-width labels line up the values; the chip is read through status.pChip, so the status must
// name one.
void printText(const std::string& szPath, const zorn::sim::EmulatorStatus& status) {
    std::printf("state file   %s\n", szPath.empty() ? "(none)" : szPath.c_str());
    std::printf("chip         %s (type %d, %u bytes of flash)\n", status.pChip->szName,
                status.pChip->nType, status.pChip->dwFlashSize);
    std::printf("firmware     %s\n", status.bFirmware ? "present" : "none (boot loader)");
    std::printf("bus          %s\n", status.bOnBus ? "attached" : "restarting");
    std::printf("target       %s, PC 0x%04X\n", status.bRunning ? "running" : "halted", status.wPc);
    // The four option bytes in order, labelled with the addresses 0x401C to 0x401F.
    std::printf("options      0x401C=%02X 0x401D=%02X 0x401E=%02X 0x401F=%02X\n", status.options[0],
                status.options[1], status.options[2], status.options[3]);
    std::printf("flash CRC    0x%04X\n", status.wFlashCrc);
    std::printf("breakpoints  %d\n", status.nBreakpoints);
    std::printf("serial bytes sent %u\n", unsigned(status.nSerialBytesSent));
}

void printJson(const std::string& szPath, const zorn::sim::EmulatorStatus& status) {
    auto options = zorn::cli::Json::array();
    // Option bytes go out as numbers, not hex text.
    for (uint8_t nValue : status.options) {
        options.push_back(int(nValue));
    }
    // Keys match the list in the --json help; an empty state path is written as an empty string
    // here, where the text form says (none).
    const zorn::cli::Json json = {{"state_file", szPath},
                                  {"chip", zorn::cli::TextOrNull(status.pChip->szName)},
                                  {"chip_type", int(status.pChip->nType)},
                                  {"flash_size", status.pChip->dwFlashSize},
                                  {"firmware", status.bFirmware},
                                  {"on_bus", status.bOnBus},
                                  {"running", status.bRunning},
                                  {"pc", int(status.wPc)},
                                  {"options", options},
                                  {"flash_crc", int(status.wFlashCrc)},
                                  {"breakpoints", status.nBreakpoints},
                                  {"serial_bytes_sent", status.nSerialBytesSent}};
    zorn::cli::PrintJson(json);
}

int run(bool bJson) {
    std::string szError;
    // Same lookup as sim load: the installed emulator first, else the one the environment
    // describes.
    const auto pEmulator = zorn::cli::OpenSimTarget(szError);
    if (!pEmulator) {
        return zorn::cli::fail(szError);
    }
    // The status is taken under the hold, so no other process changes the state while it is read.
    zorn::sim::StateHold hold(*pEmulator);
    if (!hold.Acquire(szError)) {
        return zorn::cli::fail(szError);
    }
    const zorn::sim::EmulatorStatus status = pEmulator->Status();
    // Released before printing, so other processes wait only for the read; a failed release fails
    // the command even though the status was read.
    if (!hold.Release(szError)) {
        return zorn::cli::fail(szError);
    }
    // StatePath is read after the release; it comes from the emulator object, not the status copy.
    if (bJson) {
        printJson(pEmulator->StatePath(), status);
    } else {
        printText(pEmulator->StatePath(), status);
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    CLI::App& group = zorn::cli::commandGroup(app, "sim", "The virtual emulator and its 8051 core");
    auto pJson = std::make_shared<bool>(false);
    CLI::App* command = group.add_subcommand(
        "status", "Show the virtual emulator's state: chip, firmware, option registers, PC, "
                  "flash CRC");
    // The flag lives in a shared bool so the deferred action can read it after parsing.
    command->add_flag("--json", *pJson,
                      "Print one JSON object: state_file, chip, chip_type, flash_size, firmware, "
                      "on_bus, running, pc, options (0x401C-0x401F), flash_crc, breakpoints, "
                      "serial_bytes_sent");
    // Parsing only stores the action; run receives the flag's final value.
    command->callback([pJson, &action] { action = [pJson] { return run(*pJson); }; });
}

const zorn::cli::CommandRegistration registration{"sim status", setup};

} // namespace
