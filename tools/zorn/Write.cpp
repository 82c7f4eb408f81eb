// zorn write SPACE ADDR BYTES... | -i FILE: writes target memory through the debugger core.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"
#include "MemoryFile.hpp"

#include <memory>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string szSpace;
    std::string szAddress;
    std::vector<std::string> bytes;
    std::string szInput;
};

// Every argument and the whole layout are checked before the session is opened, so malformed input
// never reaches the target.
int run(const Options& options) {
    using namespace zorn::cli;
    const MemorySpace* pSpace = nullptr;
    uint32_t dwAddress = 0;
    if (const int nExit = ResolveAddress(options.szSpace, options.szAddress, pSpace, dwAddress)) {
        return nExit;
    }
    // The debugger leaves flash alone; a write that silently did nothing would mislead.
    if (options.szSpace == "code") {
        return fail("code memory is flash; it is written by the flash download, not by write");
    }
    // Exactly one source of bytes is allowed: giving neither or giving both fails alike.
    if (options.bytes.empty() == options.szInput.empty()) {
        return fail("give either the bytes or -i FILE");
    }
    std::vector<MemoryRun> runs;
    if (!options.szInput.empty()) {
        if (const std::string szProblem = LoadMemoryFile(options.szInput, runs);
            !szProblem.empty()) {
            return fail(szProblem);
        }
    } else {
        // Inline bytes form a single run at offset 0, which the loop below moves to ADDR like any
        // file run.
        runs.push_back({0, {}});
        for (const std::string& szByte : options.bytes) {
            uint32_t dwByte = 0;
            // The limit 0xFF rejects larger values, so "0x100" fails here instead of being
            // truncated by the cast.
            if (!ParseNumber(szByte, 0xFF, dwByte)) {
                return fail("\"" + szByte + "\" is not a byte value");
            }
            runs.back().bytes.push_back(static_cast<uint8_t>(dwByte));
        }
    }
    // Every run lands at ADDR plus its own address (a HEX file's); all must fit before any is
    // written.
    for (MemoryRun& run : runs) {
        run.dwAddress += dwAddress;
        // The start is compared with dwEnd first, and only then the length with the room left, so
        // no sum can wrap; with dwEnd 0x100 and a run at 0xFE, two bytes pass (2 ≤ 2) and three
        // fail.
        if (run.dwAddress > pSpace->dwEnd || run.bytes.size() > pSpace->dwEnd - run.dwAddress) {
            return fail("the bytes do not fit " + options.szSpace + " from that address");
        }
    }
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    // Runs are written in order and the first failure ends the command, leaving any earlier runs
    // already written.
    for (MemoryRun& run : runs) {
        // An empty run carries nothing to write and is skipped.
        if (run.bytes.empty()) {
            continue;
        }
        zorn::agdi::MemoryRange range{};
        // The space's prefix is ORed onto the checked offset to form the address handed to MemAcc.
        range.dwAddress = pSpace->dwPrefix | run.dwAddress;
        if (session.Driver().MemAcc(2, run.bytes.data(), &range, uint32_t(run.bytes.size())) != 0) {
            return fail("writing " + options.szSpace + " failed: " + session.TakeOutput());
        }
    }
    // The reported count is the total over all runs, which for a HEX file can be spread over
    // several addresses.
    size_t nBytes = 0;
    for (const MemoryRun& run : runs) {
        nBytes += run.bytes.size();
    }
    PrintResult({{"space", options.szSpace}, {"address", dwAddress}, {"bytes", nBytes}}, "");
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pOptions = std::make_shared<Options>();
    CLI::App* pCommand =
        app.add_subcommand("write", "Write bytes to target memory through the debugger core");
    pCommand->add_option("space", pOptions->szSpace, "Memory space: xdata, idata, data, sfr")
        ->required();
    pCommand->add_option("address", pOptions->szAddress, "Start offset (decimal or 0x hex)")
        ->required();
    // This positional list is optional so that -i alone parses; run enforces that only one of the
    // two is given.
    pCommand->add_option("bytes", pOptions->bytes, "Byte values (decimal or 0x hex)");
    pCommand->add_option("-i,--input", pOptions->szInput,
                         "Write this file's bytes instead: binary from ADDR, or Intel HEX "
                         "(.hex/.ihx) with each record at ADDR plus its own address");
    // Parsing only records the action here; the write itself happens when main calls it.
    pCommand->callback([pOptions, &action] { action = [pOptions] { return run(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"write", setup};

} // namespace
