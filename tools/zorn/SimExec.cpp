// zorn sim exec: runs an Intel HEX program on the 8051 core from reset, with 64 KB of code and
// xdata, until the PC reaches a stop address or an instruction budget runs out, and prints the
// final CPU state.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"

#include "HexLoader.hpp"
#include "I8051Core.hpp"
#include "SfrNames.hpp"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Default budget for --max-instructions when the option is absent.
constexpr uint64_t kDefaultMaxInstructions = 100'000'000;

// All values stay text until run parses them, so the error messages can quote what was typed.
struct Options {
    std::string program;
    std::string stopAt;
    std::string maxInstructions;
    std::string xram;
    bool json = false;
};

// The xdata range to dump; length 0 means --xram was not given and no xdata is printed.
struct Window {
    uint32_t start = 0;
    uint32_t length = 0;
};

// Decimal, or hexadecimal with 0x; the whole text must be the number.
bool parseNumber(std::string_view text, uint64_t& value) {
    int base = 10;
    // The prefix is taken only when digits follow it: "0x" alone stays decimal, from_chars then
    // stops after "0", and the end check below rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars on an unsigned type takes no sign and reports out-of-range values, so "-1" and
    // 2^64 both fail; trailing text such as "12k" fails the end check.
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two lowercase digits per byte, no separators.
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        static const char kDigits[] = "0123456789abcdef";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

struct Result {
    zorn::sim::StopReason reason;
    std::vector<uint8_t> iram;
    std::vector<uint8_t> xram;
};

void printJson(const zorn::sim::I8051Core& core, const Result& result) {
    using zorn::sim::I8051Core;
    // DPTR is given as its two halves here, while the text form prints it as one four-digit value.
    zorn::cli::Json regs = {
        {"a", core.readSfr(I8051Core::kAcc)},   {"b", core.readSfr(I8051Core::kB)},
        {"psw", core.readSfr(I8051Core::kPsw)}, {"sp", core.readSfr(I8051Core::kSp)},
        {"dpl", core.readSfr(I8051Core::kDpl)}, {"dph", core.readSfr(I8051Core::kDph)}};
    for (int n = 0; n < 8; ++n) {
        regs["r" + std::to_string(n)] = core.reg(n);
    }
    auto sfrs = zorn::cli::Json::object();
    // Every SFR in the standard list is read, keyed by its name.
    for (const zorn::sim::SfrName& sfr : zorn::sim::kStandardSfrs) {
        sfrs[sfr.name] = core.readSfr(sfr.address);
    }
    const zorn::cli::Json json = {
        {"pc", core.pc()},
        {"instructions", core.instructions()},
        {"cycles", core.cycles()},
        {"stopped", result.reason == zorn::sim::StopReason::breakpoint ? "address" : "limit"},
        {"regs", regs},
        {"iram", hexBytes(result.iram)},
        {"sfr", sfrs},
        {"xram", hexBytes(result.xram)}};
    zorn::cli::PrintJson(json);
}

void printDump(const char* title, uint32_t start, const std::vector<uint8_t>& bytes) {
    std::printf("%s:\n", title);
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        // Each row starts with the address of its first byte (start plus offset) and holds up to
        // 16 bytes.
        std::printf("  %04X:", static_cast<unsigned>(start + i));
        for (std::size_t j = i; j < bytes.size() && j < i + 16; ++j) {
            std::printf(" %02X", bytes[j]);
        }
        std::printf("\n");
    }
}

void printText(const zorn::sim::I8051Core& core, const Result& result, const Window& window) {
    using zorn::sim::I8051Core;
    std::printf(
        "Stopped at PC 0x%04X (%s) after %llu instructions, %llu machine cycles\n", core.pc(),
        result.reason == zorn::sim::StopReason::breakpoint ? "stop address" : "instruction limit",
        static_cast<unsigned long long>(core.instructions()),
        static_cast<unsigned long long>(core.cycles()));
    // DPH is printed before DPL so the pair reads as one 16-bit address.
    std::printf("A=%02X B=%02X PSW=%02X SP=%02X DPTR=%02X%02X ", core.readSfr(I8051Core::kAcc),
                core.readSfr(I8051Core::kB), core.readSfr(I8051Core::kPsw),
                core.readSfr(I8051Core::kSp), core.readSfr(I8051Core::kDph),
                core.readSfr(I8051Core::kDpl));
    for (int n = 0; n < 8; ++n) {
        std::printf(" R%d=%02X", n, core.reg(n));
    }
    std::printf("\n");
    printDump("iram", 0, result.iram);
    // xram holds nothing without --xram, so the heading is skipped too.
    if (window.length != 0) {
        printDump("xram", window.start, result.xram);
    }
}

int run(const Options& options) {
    uint64_t stopAt = 0;
    const bool hasStop = !options.stopAt.empty();
    // Values above 0xFFFF are refused because the stop is stored as a 16-bit code address.
    if (hasStop && (!parseNumber(options.stopAt, stopAt) || stopAt > 0xFFFF)) {
        return zorn::cli::fail("--stop-at '" + options.stopAt +
                               "' is not a code address (0x0000-0xFFFF)");
    }
    // Parsed here rather than by the option parser, which would take "-1" as the largest count.
    uint64_t maxInstructions = kDefaultMaxInstructions;
    if (!options.maxInstructions.empty() &&
        !parseNumber(options.maxInstructions, maxInstructions)) {
        return zorn::cli::fail("--max-instructions '" + options.maxInstructions +
                               "' is not a count (0 to 2^64-1, decimal or 0x hex)");
    }
    Window window;
    if (!options.xram.empty()) {
        const std::size_t colon = options.xram.find(':');
        uint64_t start = 0;
        uint64_t length = 0;
        // Both halves must parse, the length must be nonzero, and start plus length may reach
        // 0x10000 but not pass it: 0xFFF0:0x10 is accepted, 0xFFF0:0x11 is not.
        if (colon == std::string::npos || !parseNumber(options.xram.substr(0, colon), start) ||
            !parseNumber(options.xram.substr(colon + 1), length) || length == 0 ||
            start > 0x10000 || length > 0x10000 - start) {
            return zorn::cli::fail("--xram '" + options.xram +
                                   "' must be START:LEN inside 0x0000-0xFFFF");
        }
        window = {static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
    }

    // Code starts as 64 KB of 0xFF before the file is loaded into it; xdata below starts zeroed.
    std::vector<uint8_t> code(0x10000, 0xFF);
    const zorn::sim::HexLoadResult loaded = zorn::sim::loadIntelHexFile(options.program, code);
    if (!loaded.ok) {
        return zorn::cli::fail(loaded.error);
    }
    std::vector<uint8_t> xdata(0x10000, 0x00);
    zorn::sim::I8051Core core;
    core.setCode(code);
    // xdata is mapped at address 0 over all 64 KB; the window read after the run comes from this
    // vector.
    core.mapXdata(0, xdata);

    zorn::sim::BreakpointMap stops;
    if (hasStop) {
        stops.set(static_cast<uint16_t>(stopAt));
    }
    Result result;
    // The budget and the stop map go to the core; the reason it returns is what both printers
    // report as address or limit.
    result.reason = core.run(maxInstructions, &stops);
    // All 256 internal RAM addresses are captured after the run.
    for (int address = 0; address < 256; ++address) {
        result.iram.push_back(core.readIdata(static_cast<uint8_t>(address)));
    }
    // The checks above keep start+length within the 64 KB vector; with no window this copies
    // nothing.
    result.xram.assign(xdata.begin() + window.start, xdata.begin() + window.start + window.length);
    if (options.json) {
        printJson(core, result);
    } else {
        printText(core, result, window);
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App& sim = zorn::cli::commandGroup(app, "sim", "Virtual emulator");
    CLI::App* command = sim.add_subcommand(
        "exec", "Run an Intel HEX program on the 8051 core from reset and print the CPU state");
    command->add_option("program", options->program, "Intel HEX file (code memory, 64 KB)")
        ->required();
    command->add_option("--stop-at", options->stopAt,
                        "Stop when the PC reaches this code address, before executing it "
                        "(decimal or 0x hex)");
    command->add_option("--max-instructions", options->maxInstructions,
                        "Stop after this many instructions (default " +
                            std::to_string(kDefaultMaxInstructions) + ")");
    command->add_option("--xram", options->xram,
                        "Also print the xdata window START:LEN (decimal or 0x hex)");
    command->add_flag("--json", options->json, "Print the result as one JSON object");
    // Parsing only stores the action; the program runs after all options are parsed.
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

// sim exec is on the --sim option's list of commands that leave the virtual emulator alone.
const zorn::cli::CommandRegistration registration{"sim-exec", setup};

} // namespace
