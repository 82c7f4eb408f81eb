#pragma once
// Running a program in ucsim (s51) and reading back the machine state it ends in.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zorn::sim::test {

// The part of xdata every comparison covers: the chip's 4 KB xdata window.
constexpr uint16_t kXramStart = 0x0000;
constexpr std::size_t kXramLength = 0x1000;

struct MachineState {
    uint16_t pc = 0;
    uint64_t cycles = 0; // machine cycles (12 clocks each)
    std::array<uint8_t, 128> sfr{};
    std::array<uint8_t, 256> iram{};
    std::vector<uint8_t> xram = std::vector<uint8_t>(kXramLength);
    std::string serial; // bytes sent on the serial port
};

// Runs `ihxPath` in s51 (8052 model: 256 bytes of idata, 64 KB xdata) from reset, with idata
// and xdata zero-filled as our core starts, until the PC reaches `endAddress`. The command file
// goes to `commandPath`, the serial output to `serialPath`. Returns "" on success, or what went
// wrong with s51's output.
std::string runUcsim(const std::string& s51, const std::string& ihxPath, uint16_t endAddress,
                     const std::string& commandPath, const std::string& serialPath,
                     MachineState& state);

// Output of a shell command (stdout and stderr) and its exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runCommand(const std::string& command);

} // namespace zorn::sim::test
