// zorn read SPACE ADDR LEN: target memory as the debugger sees it, as a hex dump, JSON or a file.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"
#include "MemoryFile.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// CLI11 fills these while parsing; the numbers stay text until run, so each error can quote what
// the user typed.
struct Options {
    std::string szSpace;
    std::string szAddress;
    std::string szLength;
    std::string szOutput;
    bool bJson = false;
};

// Prints 16 bytes per line: offset, hex, then the printable ASCII in bars. A short last line is
// padded with three spaces per missing byte, so its ASCII column lines up with the full lines
// above.
void printDump(uint32_t dwAddress, const std::vector<uint8_t>& bytes) {
    for (size_t nLine = 0; nLine < bytes.size(); nLine += 16) {
        std::printf("%04X:", unsigned(dwAddress + nLine));
        std::string szText;
        for (size_t n = nLine; n < nLine + 16; ++n) {
            if (n < bytes.size()) {
                std::printf(" %02X", bytes[n]);
                szText += bytes[n] >= 0x20 && bytes[n] < 0x7F ? char(bytes[n]) : '.';
            } else {
                std::printf("   ");
            }
        }
        std::printf("  |%s|\n", szText.c_str());
    }
}

// Every argument is checked before the session opens, so a bad command line never touches the
// emulator. The output then goes to the file, to JSON or to the hex dump, in that order of
// preference.
int run(const Options& options) {
    using namespace zorn::cli;
    const MemorySpace* pSpace = nullptr;
    uint32_t dwAddress = 0;
    if (const int nExit = ResolveAddress(options.szSpace, options.szAddress, pSpace, dwAddress)) {
        return nExit;
    }
    uint32_t dwLength = 0;
    // ParseNumber caps the text at 0x10000, zero is refused, and the bytes must end within the
    // space: with dwEnd 0x100 and address 0xF0, at most 0x10 bytes.
    if (!ParseNumber(options.szLength, 0x10000, dwLength) || dwLength == 0 ||
        dwLength > pSpace->dwEnd - dwAddress) {
        return fail("length " + options.szLength + " does not fit " + pSpace->szName +
                    " from that address");
    }
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    std::vector<uint8_t> bytes(dwLength);
    zorn::agdi::MemoryRange range{};
    // The space's prefix is ORed onto the offset to form the driver's address, while the file,
    // JSON and dump all show the plain offset.
    range.dwAddress = pSpace->dwPrefix | dwAddress;
    // A nonzero return is a failure, and the driver's collected output becomes the message.
    if (session.Driver().MemAcc(1, bytes.data(), &range, dwLength) != 0) {
        return fail("reading " + options.szSpace + " failed: " + session.TakeOutput());
    }
    if (!options.szOutput.empty()) {
        if (const std::string szProblem = SaveMemoryFile(options.szOutput, dwAddress, bytes);
            !szProblem.empty()) {
            return fail(szProblem);
        }
        if (options.bJson) {
            const Json json = {{"space", options.szSpace},
                               {"address", dwAddress},
                               {"length", dwLength},
                               {"file", options.szOutput}};
            PrintJson(json);
        } else {
            std::printf("%u bytes of %s from 0x%04X written to %s\n", dwLength,
                        options.szSpace.c_str(), dwAddress, options.szOutput.c_str());
        }
    } else if (options.bJson) {
        // Two lowercase hex digits per byte, so "data" has twice as many characters as the length
        // has bytes; szPair's third char holds the terminator.
        std::string szHex;
        for (uint8_t nByte : bytes) {
            char szPair[3];
            std::snprintf(szPair, sizeof szPair, "%02x", nByte);
            szHex += szPair;
        }
        const Json json = {{"space", options.szSpace}, {"address", dwAddress}, {"data", szHex}};
        PrintJson(json);
    } else {
        printDump(dwAddress, bytes);
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pOptions = std::make_shared<Options>();
    CLI::App* pCommand = app.add_subcommand(
        "read", "Read target memory through the debugger core (hex dump, or JSON with --json)");
    pCommand->add_option("space", pOptions->szSpace, "Memory space: " + zorn::cli::SpaceNames())
        ->required();
    pCommand->add_option("address", pOptions->szAddress, "Start offset (decimal or 0x hex)")
        ->required();
    pCommand->add_option("length", pOptions->szLength, "Number of bytes")->required();
    pCommand->add_option("-o,--output", pOptions->szOutput,
                         "Write the bytes to this file instead: Intel HEX for .hex/.ihx, else "
                         "binary");
    pCommand->add_flag("--json", pOptions->bJson,
                       "Print {space, address, data} (with -o: {space, address, length, file})");
    // The callback only stores the action to run after parsing; the shared_ptr keeps the options
    // alive inside the stored lambda.
    pCommand->callback([pOptions, &action] { action = [pOptions] { return run(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"read", setup};

} // namespace
