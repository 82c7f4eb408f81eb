// zorn hex2bin: turns an Intel HEX file into a chip's flash image and prints the image's CRC.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"

#include "ChipCatalogue.hpp"
#include "ChipOption.hpp"
#include "HexToBin.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Converts an Intel HEX file into a flash image with C_CLHexToBin and prints the image's size,
// mode and CRC. The image mode comes from the chip's layout when --chip is given and from --mode
// otherwise. The option bytes, parsed from eight hex digits or left at zero, go with the mode to
// the converter. setup makes the two options exclusive, and its callback demands one of them
// before storing the deferred run.
struct Options {
    std::string szInput;
    std::string szOutput;
    std::string szChip;
    int nMode = 0;
    std::string szOptionBytes;
    bool bProgress = false;
    bool bMtp16k = false;
};

// Eight hex digits, the bytes for 0x?FFC..0x?FFF in that order.
bool parseOptionBytes(const std::string& szText, uint8_t bytes[4]) {
    // Checking the length and the digits first means stoul cannot throw, and each pair of digits
    // yields one byte: "12AB00FF" gives 0x12, 0xAB, 0x00, 0xFF.
    if (szText.size() != 8 ||
        szText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(
            std::stoul(szText.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16));
    }
    return true;
}

int run(const Options& options) {
    int32_t nMode = options.nMode;
    // The chip's layout overrides nMode; the parser already forbids giving both options.
    if (!options.szChip.empty()) {
        const ChipLayout* pLayout = zorn::cli::ChipLayoutOrFail(options.szChip, options.bMtp16k);
        if (!pLayout) {
            return zorn::cli::kExitFailure;
        }
        nMode = pLayout->nImageMode;
    }
    uint8_t optionBytes[4] = {};
    if (!options.szOptionBytes.empty() && !parseOptionBytes(options.szOptionBytes, optionBytes)) {
        return zorn::cli::fail("--option-bytes needs exactly eight hex digits, got '" +
                               options.szOptionBytes + "'");
    }
    // By default the image is written beside the input, under the path ImagePathBeside gives.
    const std::string szOutput =
        options.szOutput.empty() ? ImagePathBeside(options.szInput) : options.szOutput;
    C_CLHexToBin converter;
    converter.SetConsoleOutput(options.bProgress);
    converter.SetOutputPath(szOutput.c_str());
    converter.SetMode(nMode, optionBytes, sizeof optionBytes);
    uint32_t dwCrc = 0;
    // Any result other than kOk fails with the converter's last message, and the CRC is used only
    // after success.
    if (converter.Convert(true, options.szInput.c_str(), &dwCrc) != C_CLHexToBin::kOk) {
        return zorn::cli::fail(converter.GetLastMessage());
    }
    char szText[64];
    // The size appears twice, in decimal and in hex, and the CRC as four hex digits. This text
    // follows the image path in the message.
    std::snprintf(szText, sizeof szText, ": %zu bytes (0x%zX), mode %d\nCRC 0x%04X",
                  converter.GetImageSize(), converter.GetImageSize(), int(nMode), unsigned(dwCrc));
    zorn::cli::PrintResult(
        {{"image", szOutput}, {"bytes", converter.GetImageSize()}, {"mode", nMode}, {"crc", dwCrc}},
        "Image " + szOutput + szText);
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "hex2bin", "Turn an Intel HEX file into a chip's flash image (.bin) and print its CRC-16");
    command->add_option("input", options->szInput, "Intel HEX file")->required();
    command->add_option("-o,--output", options->szOutput,
                        "Image file to write (default: the input with .bin)");
    CLI::Option* chip = command->add_option(
        "--chip", options->szChip,
        "Chip device name (KMC4001 ... KM2022, any case): picks the image mode and size");
    CLI::Option* mode =
        command
            ->add_option("--mode", options->nMode, "Image mode: 1 (16 KB), 4 (32 KB) or 5 (6 KB)")
            ->check(CLI::IsMember({1, 4, 5}));
    chip->excludes(mode);
    command->add_flag("--mtp16k", options->bMtp16k, "KM4025 in its 16 KB (MTP) flash layout")
        ->needs(chip);
    command->add_option(
        "--option-bytes", options->szOptionBytes,
        "The four option bytes for the end of the image, as eight hex digits (default 00000000)");
    command->add_flag("--progress", options->bProgress, "Show the converter's own progress lines");
    command->callback([options, chip, mode, &action] {
        // excludes only forbids both options together, so the callback rejects the case where
        // neither is given by throwing the parser's RequiredError.
        if (chip->count() == 0 && mode->count() == 0) {
            throw CLI::RequiredError("--chip or --mode");
        }
        action = [options] { return run(*options); };
    });
}

const zorn::cli::CommandRegistration registration{"hex2bin", setup};

} // namespace
