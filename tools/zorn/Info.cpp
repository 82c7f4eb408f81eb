// zorn info: the emulator (serial, firmware) and the chip in it, identified from the chip's own
// identity bytes, with its option registers as the chip holds them.

#include "ChipOption.hpp"
#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"

#include "ChipCatalogue.hpp"
#include "ProjectState.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace protocol = zorn::protocol;

constexpr uint16_t kRegMtp = 0x4004;
constexpr uint16_t kFirstOptionRegister = 0x401C;

struct Options {
    std::string szChip;
    bool bJson = false;
};

struct ChipReading {
    bool bRead = false; // the identity bytes answered
    uint8_t nFamily = 0;
    uint8_t nModel = 0;
    const char* szName = nullptr; // null: a pair no catalogue chip has
    std::array<int, 4> options{-1, -1, -1, -1};
};

ChipReading readChip(protocol::VLCommInterface& comm, uint32_t nExpected) {
    ChipReading chip;
    chip.bRead = comm.ReadIdByte(0, chip.nFamily) == protocol::kResultOk &&
                 comm.ReadIdByte(1, chip.nModel) == protocol::kResultOk;
    if (!chip.bRead) {
        return chip;
    }
    // The pair KM4012 and KM4002 share stands for the chip expected, if any.
    const uint32_t nType =
        ChipFromIdentity(chip.nFamily, chip.nModel, nExpected, [&comm](uint8_t& nMtp) {
            return comm.ReadByteAt(kRegMtp, nMtp) == protocol::kResultOk;
        });
    for (const ChipInfo& info : GetChipCatalogue()) {
        if (info.nChipType == nType) {
            chip.szName = info.szDeviceName;
        }
    }
    for (size_t n = 0; n < chip.options.size(); ++n) {
        uint8_t nValue = 0;
        if (comm.ReadByteAt(uint16_t(kFirstOptionRegister + n), nValue) == protocol::kResultOk) {
            chip.options[n] = nValue;
        }
    }
    return chip;
}

std::string identityText(const ChipReading& chip) {
    char szPair[32];
    std::snprintf(szPair, sizeof szPair, "identity 0x%02X 0x%02X", chip.nFamily, chip.nModel);
    if (!chip.bRead) {
        return "not answering";
    }
    return chip.szName ? std::string("found ") + chip.szName + " (" + szPair + ")"
                       : std::string("unknown chip (") + szPair + ")";
}

int run(const Options& options) {
    using namespace zorn::cli;
    const ChipInfo* pExpected = nullptr;
    if (!options.szChip.empty() && !(pExpected = FindChipOrFail(options.szChip))) {
        return kExitFailure;
    }
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    protocol::VLCommInterface& comm = session.Driver().Comm();
    comm.QueryDeviceType();
    const bool bFirmware = comm.GetDeviceType() != protocol::kDeviceTypeNoFirmware;
    const ChipReading chip =
        bFirmware ? readChip(comm, pExpected ? pExpected->nChipType : 0) : ChipReading{};
    if (options.bJson) {
        Json words = Json::object();
        for (size_t n = 0; n < chip.options.size(); ++n) {
            words["0x" + Hex4(unsigned(kFirstOptionRegister + n))] =
                chip.options[n] < 0 ? Json(nullptr) : Json(chip.options[n]);
        }
        const Json json = {
            {"serial", comm.GetSelectedSerial()},
            {"firmware", bFirmware},
            {"device_type", comm.GetDeviceType()},
            {"chip", TextOrNull(chip.szName)},
            {"identity", chip.bRead ? Json::array({chip.nFamily, chip.nModel}) : Json(nullptr)},
            {"options", chip.bRead ? words : Json(nullptr)}};
        PrintJson(json);
    } else {
        std::printf("emulator   %s\n", comm.GetSelectedSerial().c_str());
        std::printf("firmware   %s (device type 0x%02X)\n",
                    bFirmware ? "present" : "none: the boot loader (zorn bringup loads it)",
                    comm.GetDeviceType());
        if (bFirmware) {
            std::printf("chip       %s\n", identityText(chip).c_str());
        }
        if (chip.bRead) {
            std::printf("options   ");
            for (size_t n = 0; n < chip.options.size(); ++n) {
                std::printf(chip.options[n] < 0 ? " 0x%04X=??" : " 0x%04X=%02X",
                            unsigned(kFirstOptionRegister + n), chip.options[n]);
            }
            std::printf("\n");
        }
    }
    if (pExpected && chip.bRead && (!chip.szName || chip.szName != pExpected->szDeviceName)) {
        return fail(
            std::string(chip.szName ? "found " + std::string(chip.szName) : identityText(chip)) +
            ", expected " + pExpected->szDeviceName);
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "info", "Show the emulator (serial, firmware) and the chip it reaches, identified from the "
                "chip itself, with its option registers 0x401C-0x401F");
    zorn::cli::AddChipOption(*command, options->szChip,
                             "The chip expected: a different one is an error naming both");
    command->add_flag("--json", options->bJson,
                      "Print {serial, firmware, device_type, chip, identity, options}");
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

const zorn::cli::CommandRegistration registration{"info", setup};

} // namespace
