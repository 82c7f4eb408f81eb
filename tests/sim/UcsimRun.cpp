/*
 * Runs a program image in the s51 simulator and reads the machine state it stops in back into a
 * MachineState. runUcsim writes a command script that zero-fills idata and xdata, loads the Intel
 * hex file, sets a breakpoint, runs, and dumps SFRs, idata and the xdata window one byte per line.
 * It then runs s51 through runCommand, which captures stdout and stderr as one text. That text is
 * walked line by line: lines starting with a dump command switch the current section, and the
 * lines after it are parsed as bytes. The caller's state is filled in as lines are read, so after
 * an error return it may be only partly written.
 */
#include "UcsimRun.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace zorn::sim::test {

namespace {

// The section is none until the first dump header, so earlier output lines that happen to start
// with 0x are never taken as bytes.
enum class Section { none, sfr, iram, xram };

// One line of a one-byte-per-line dump: "0x82   4c L" or, for a named SFR,
// "0x81 SP:   0b11000000 0xc0 '.' 192".
bool parseDumpLine(const char* line, unsigned& address, unsigned& value) {
    // %n stores how many characters the address used, so rest starts right after it; for "0x82
    // 4c L" the address is 0x82 and used is 4.
    int used = 0;
    if (std::sscanf(line, "0x%x%n", &address, &used) != 1) {
        return false;
    }
    const char* rest = line + used;
    while (*rest == ' ') {
        ++rest;
    }
    const char* space = std::strchr(rest, ' ');
    const char* colon = std::strchr(rest, ':');
    // A colon before the first space marks a named SFR line. Its byte is read from the first " 0x"
    // after the colon, skipping the binary field: "0x81 SP:   0b11000000 0xc0" gives 0xc0.
    if (colon && (!space || colon < space)) {
        const char* hex = std::strstr(colon, " 0x");
        return hex && std::sscanf(hex, " 0x%x", &value) == 1;
    }
    // On a plain line, the byte is the first one or two hex digits after the address: "4c" in
    // "0x82   4c L".
    return std::sscanf(rest, "%2x", &value) == 1;
}

} // namespace

// Stderr is redirected into the same pipe, so output holds both streams in the order they were
// written. If popen fails, the result keeps status -1 and empty output.
CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[4096];
    std::size_t got = 0;
    // Reads in 4096-byte chunks until fread returns 0, at end of stream or on error.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int status = pclose(pipe);
    // Only a normal exit gives its exit code; a process ended by a signal reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string runUcsim(const std::string& s51, const std::string& ihxPath, uint16_t endAddress,
                     const std::string& commandPath, const std::string& serialPath,
                     MachineState& state) {
    // Removing the old file means the serial bytes read at the end cannot come from an earlier
    // run.
    std::remove(serialPath.c_str());
    {
        // The stream is scoped so the command file is flushed and closed before s51 reads it.
        std::ofstream commands(commandPath);
        // std::hex stays set for the rest of the stream, so the end address and the xdata bounds
        // are all printed in hex after their 0x prefixes. With kXramStart 0 and length 0x1000, the
        // line is "dump xram 0x0 0xfff 1".
        commands << "fill iram 0 0xff 0\n"
                 << "fill xram 0 0xffff 0\n"
                 << "file \"" << ihxPath << "\"\n"
                 << "break 0x" << std::hex << endAddress << "\n"
                 << "run\n"
                 << "state\n"
                 << "dump sfr 0x80 0xff 1\n"
                 << "dump iram 0 0xff 1\n"
                 << "dump xram 0x" << kXramStart << " 0x" << (kXramStart + kXramLength - 1)
                 << " 1\n"
                 << "quit\n";
    }
    // s51 never stops by itself when the breakpoint is missed; the timeout ends it.
    const CommandResult run =
        runCommand("timeout 120 '" + s51 + "' -t 8052 -b -S 'out=" + serialPath + "' -C '" +
                   commandPath + "' </dev/null");
    // This text is appended to every error message, so a failure shows everything s51 printed.
    const std::string failure = "s51 output:\n" + run.output;

    bool stopped = false;
    bool timed = false;
    std::size_t bytes = 0;
    Section section = Section::none;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned address = 0;
        unsigned value = 0;
        unsigned long long clocks = 0;
        // sscanf returns 1 as soon as the address converts, even if the literal text after it does
        // not match. The find check is what confirms that the line really names a breakpoint.
        if (std::sscanf(line.c_str(), "Stop at 0x%x: (%*d) Breakpoint", &address) == 1 &&
            line.find("Breakpoint") != std::string::npos) {
            state.pc = static_cast<uint16_t>(address);
            stopped = true;
        } else if (line.rfind("Total time since last reset", 0) == 0) {
            const std::size_t open = line.rfind('(');
            timed = open != std::string::npos &&
                    std::sscanf(line.c_str() + open, "(%llu clks)", &clocks) == 1;
            state.cycles = clocks / 12;
        } else if (line.rfind("dump sfr", 0) == 0) {
            section = Section::sfr;
        } else if (line.rfind("dump iram", 0) == 0) {
            section = Section::iram;
        } else if (line.rfind("dump xram", 0) == 0) {
            section = Section::xram;
        } else if (section != Section::none && parseDumpLine(line.c_str(), address, value)) {
            ++bytes;
            if (section == Section::sfr && address >= 0x80 && address <= 0xFF) {
                state.sfr[address - 0x80] = static_cast<uint8_t>(value);
            } else if (section == Section::iram && address <= 0xFF) {
                state.iram[address] = static_cast<uint8_t>(value);
            } else if (section == Section::xram && address >= kXramStart &&
                       address < kXramStart + kXramLength) {
                state.xram[address - kXramStart] = static_cast<uint8_t>(value);
            } else {
                return "unexpected dump line '" + line + "'\n" + failure;
            }
        }
    }
    // Both the breakpoint stop and the time line must have appeared. Otherwise the dumped state is
    // not known to be the one at endAddress.
    if (!stopped || !timed) {
        return "s51 did not stop at the breakpoint\n" + failure;
    }
    // Expects exactly one line per byte: 128 SFRs, 256 idata bytes and kXramLength xdata bytes,
    // 4480 in total with a 0x1000 window. Missing and extra lines are both caught here.
    if (bytes != 128 + 256 + kXramLength) {
        return "s51 dumped " + std::to_string(bytes) + " bytes\n" + failure;
    }
    // The serial file is read whole in binary mode. If s51 never created it, the stream fails and
    // serial stays empty.
    std::ifstream serial(serialPath, std::ios::binary);
    state.serial.assign(std::istreambuf_iterator<char>(serial), std::istreambuf_iterator<char>());
    return "";
}

} // namespace zorn::sim::test
