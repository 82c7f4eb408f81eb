// zorn info: the emulator (serial, firmware) and the chip in it, identified from the chip's own
// identity bytes, with its option registers as the chip holds them.

#include "ChipIdentity.hpp"
#include "ChipOption.hpp"
#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"

#include "ChipCatalogue.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace protocol = zorn::protocol;

// Reports the emulator and the chip it reaches. run takes the expected chip from --chip or from
// the project settings, opens a DebugSession, reads the chip's identity and option registers with
// ReadChip, and prints them as JSON or text. A chip that differs from the expected one still gets
// its report printed, and then the command fails. Option entry n is the register at this address
// plus n.
constexpr uint16_t kFirstOptionRegister = 0x401C;

struct Options {
    std::string szChip;
    bool bJson = false;
};

int run(const Options& options) {
    using namespace zorn::cli;
    std::string szChip = options.szChip;
    // An empty name may be filled from the project. If it stays empty, nothing is expected,
    // ReadChip gets chip type 0, and no mismatch can arise.
    if (!ChipFromProjectSettings(szChip)) {
        return kExitFailure;
    }
    const ChipInfo* pExpected = nullptr;
    if (!szChip.empty() && !(pExpected = FindChipOrFail(szChip))) {
        return kExitFailure;
    }
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    protocol::VLCommInterface& comm = session.Driver().Comm();
    const ChipReading chip = ReadChip(comm, pExpected ? pExpected->nChipType : 0);
    const bool bFirmware = chip.bFirmware;
    const auto settings = chip.Settings();
    const std::string szMismatch = pExpected ? chip.Mismatch(pExpected->szDeviceName) : "";
    if (options.bJson) {
        Json words = Json::object();
        for (size_t n = 0; n < chip.options.size(); ++n) {
            words["0x" + Hex4(unsigned(kFirstOptionRegister + n))] =
                chip.options[n] < 0 ? Json(nullptr) : Json(chip.options[n]);
        }
        // The mismatch text goes into the document as its error text; identity and options are
        // null when the chip was not read.
        PrintJsonDocument(
            {{"serial", comm.GetSelectedSerial()},
             {"firmware", bFirmware},
             {"device_type", comm.GetDeviceType()},
             {"chip", TextOrNull(chip.szName)},
             {"identity", chip.bRead ? Json::array({chip.nFamily, chip.nModel}) : Json(nullptr)},
             {"options", chip.bRead ? words : Json(nullptr)},
             {"settings", settings.empty() ? Json(nullptr) : JsonObject(settings)}},
            szMismatch);
    } else {
        std::printf("emulator   %s\n", comm.GetSelectedSerial().c_str());
        std::printf("firmware   %s (device type 0x%02X)\n",
                    bFirmware ? "present" : "none: the boot loader (zorn bringup loads it)",
                    comm.GetDeviceType());
        // The chip line is printed only when firmware is present.
        if (bFirmware) {
            std::printf("chip       %s\n", chip.Text().c_str());
        }
        if (chip.bRead) {
            std::printf("options   ");
            for (size_t n = 0; n < chip.options.size(); ++n) {
                std::printf(chip.options[n] < 0 ? " 0x%04X=??" : " 0x%04X=%02X",
                            unsigned(kFirstOptionRegister + n), chip.options[n]);
            }
            std::printf("\n");
        }
        if (!settings.empty()) {
            std::printf("settings  %s\n", OptionEdits::SettingsText(settings).c_str());
        }
    }
    return szMismatch.empty() ? 0 : fail(szMismatch);
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "info", "Show the emulator (serial, firmware) and the chip it reaches, identified from the "
                "chip itself, with its option registers 0x401C-0x401F");
    zorn::cli::AddChipOption(*command, options->szChip,
                             "The chip expected: a different one is an error naming both");
    command->add_flag("--json", options->bJson,
                      "Print {serial, firmware, device_type, chip, identity, options, "
                      "settings}");
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

const zorn::cli::CommandRegistration registration{"info", setup};

} // namespace
