// zorn send BLOCK: one raw command block to the first emulator, as the transport carries it,
// with the result code, the sense and the data-in phase.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"

#include "ScsiTransport.hpp"
#include "VLCommInterface.hpp"
#include "VLResult.hpp"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passed with every send: ten seconds of timeout and three tries.
constexpr uint32_t kTimeoutSeconds = 10;
constexpr uint16_t kTries = 3;
// Upper bound for both --in and the byte count of --out, checked before any buffer is sized.
constexpr uint32_t kMaxDataLength = 16384;

// szBlock and szOut are hexadecimal text; dwIn is the data-in length, and 0 means no data-in
// phase.
struct Options {
    std::string szBlock;
    uint32_t dwIn = 0;
    std::string szOut;
};

// Hexadecimal digit pairs; spaces between them are allowed.
bool ParseHex(const std::string& szText, std::vector<uint8_t>& bytes) {
    // Whitespace is dropped first, wherever it is, so "1 2" parses as the byte 0x12 and "12 34" as
    // two bytes; empty text gives true and no bytes.
    std::string digits;
    for (const char c : szText) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    for (size_t n = 0; n < digits.size(); n += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(digits[n])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[n + 1]))) {
            return false;
        }
        // Both characters were checked as hex digits, so stoul converts exactly this pair.
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(n, 2), nullptr, 16)));
    }
    return true;
}

std::string SenseText(uint32_t dwSense) {
    char szText[16];
    // Prints bits 16-19, 8-15 and 0-7 of dwSense, in that order: 0x00052400 prints as 05/24/00.
    std::snprintf(szText, sizeof szText, "%02X/%02X/%02X", unsigned(dwSense >> 16) & 0x0F,
                  unsigned(dwSense >> 8) & 0xFF, unsigned(dwSense) & 0xFF);
    return szText;
}

int run(const Options& options) {
    using zorn::cli::fail;
    using zorn::cli::Json;
    using zorn::cli::PrintResult;
    std::vector<uint8_t> block;
    if (!ParseHex(options.szBlock, block) || block.empty() || block.size() > 16) {
        return fail("the command block must be 1 to 16 bytes in hexadecimal");
    }
    std::vector<uint8_t> data;
    // Empty --out parses to no bytes, so this rejects only bad hex or both phases given at once.
    if (!ParseHex(options.szOut, data) || (!data.empty() && options.dwIn != 0)) {
        return fail("--out takes hexadecimal bytes, and a block has either --in or --out");
    }
    if (options.dwIn > kMaxDataLength || data.size() > kMaxDataLength) {
        return fail("the data phase is limited to 16384 bytes");
    }
    // The direction follows --out: without it the block is sent as data-in, into a zeroed buffer
    // of dwIn bytes (empty, and passed as null, when dwIn is 0).
    const bool bOut = !data.empty();
    if (!bOut) {
        data.assign(options.dwIn, 0);
    }
    zorn::protocol::VLCommInterface comm;
    zorn::usb::VLDeviceManager& manager = comm.DeviceManager();
    manager.SetScsiIdentity(comm.GetScsiVendor().c_str(), comm.GetScsiProduct().c_str());
    manager.EnumerateDevices();
    // Always the first emulator found; a failed selection is reported as no emulator.
    if (manager.GetCount() == 0 || !manager.SelectByIndex(0)) {
        return fail(zorn::cli::NoEmulatorMessage());
    }
    uint32_t dwTransferred = 0;
    const int32_t nResult =
        manager.SendBlockByIndex(manager.GetSelectedIndex(), block.data(), uint8_t(block.size()),
                                 bOut ? zorn::usb::kDirectionOut : zorn::usb::kDirectionIn,
                                 data.empty() ? nullptr : data.data(), uint32_t(data.size()),
                                 kTimeoutSeconds, kTries, &dwTransferred);
    // Each failing result code fetches its own detail from the selected device before reporting.
    if (nResult == zorn::usb::kResultScsiStatus) {
        uint32_t dwSense = 0;
        manager.GetLastSenseSelected(dwSense);
        return fail("result 4: CHECK CONDITION, sense " + SenseText(dwSense));
    }
    if (nResult == zorn::usb::kResultOsFailure) {
        uint32_t dwOsError = 0;
        manager.GetLastOsErrorSelected(dwOsError);
        return fail("result 1: " + zorn::usb::TransportErrorText(dwOsError));
    }
    if (nResult != zorn::usb::kResultOk) {
        return fail("result " + std::to_string(nResult));
    }
    std::string szText = "result 0";
    auto bytes = Json::array();
    if (!bOut) {
        szText += ", " + std::to_string(dwTransferred) + " bytes:";
        // Stops at the smaller of the reported transferred count and the buffer size, so a larger
        // reported count never reads past data.
        for (uint32_t n = 0; n < dwTransferred && n < data.size(); ++n) {
            char szByte[4];
            std::snprintf(szByte, sizeof szByte, " %02X", data[n]);
            szText += szByte;
            bytes.push_back(data[n]);
        }
    }
    // Data-out blocks print an empty data array.
    PrintResult({{"result", 0}, {"transferred", dwTransferred}, {"data", bytes}}, szText);
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pOptions = std::make_shared<Options>();
    CLI::App* pCommand = app.add_subcommand(
        "send", "Send one raw command block to the first emulator and show the result code, "
                "the sense of a CHECK CONDITION and the data-in bytes");
    pCommand->add_option("block", pOptions->szBlock, "Command block, 1-16 bytes in hex")
        ->required();
    pCommand->add_option("--in", pOptions->dwIn, "Length of a data-in phase");
    pCommand->add_option("--out", pOptions->szOut, "Data-out phase, hex bytes");
    // Parsing only stores the action; run executes later, with the parsed options kept alive by
    // the shared pointer.
    pCommand->callback([pOptions, &action] { action = [pOptions] { return run(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"send", setup};

} // namespace
