// The 8051 core against ucsim: each program of the suite runs from reset to its sim_done
// address in s51 and in our core, and every SFR, idata byte, the xdata window, the PC, the
// machine-cycle count and the bytes sent on the serial port must agree. s51's own instruction
// counter reports one more than the instructions executed before a breakpoint (it counts the fetch
// it stops at), so instruction counts are not compared; cycles are, through s51's clock count.

#include "HexLoader.hpp"
#include "I8051Core.hpp"
#include "UcsimRun.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zorn::sim::I8051Core;
using zorn::sim::test::kXramLength;
using zorn::sim::test::kXramStart;
using zorn::sim::test::MachineState;

constexpr uint64_t kInstructionLimit = 50'000'000;

std::vector<std::string> programs() {
    std::vector<std::string> names;
    std::stringstream list(ZORN_SIM_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name);
    }
    return names;
}

std::string programPath(const std::string& name, const char* extension) {
    return std::string(ZORN_SIM_PROGRAM_DIR) + "/" + name + extension;
}

// The address of _sim_done from the linker map ("C:   00000062  _sim_done   module" from sdcc,
// "00000071  _sim_done |" from a plain sdld link).
bool findEndAddress(const std::string& name, uint16_t& address) {
    std::ifstream map(programPath(name, ".map"));
    std::string previous;
    for (std::string word; map >> word; previous = word) {
        if (word == "_sim_done") {
            address = static_cast<uint16_t>(std::stoul(previous, nullptr, 16));
            return true;
        }
    }
    return false;
}

// How a run is cut into calls of I8051Core::run: at most so many instructions or machine cycles
// a call (0: no limit), as the virtual emulator's pacing cuts a running target.
struct Slicing {
    uint64_t instructions = 0;
    uint64_t cycles = 0;
};

// Runs the program in our core; the core's opcode counts are added to `opcodeCounts`.
std::string runCore(const std::string& name, uint16_t endAddress, MachineState& state,
                    std::array<uint64_t, 256>* opcodeCounts = nullptr, Slicing slicing = {}) {
    std::vector<uint8_t> code(0x10000, 0xFF);
    const zorn::sim::HexLoadResult loaded =
        zorn::sim::loadIntelHexFile(programPath(name, ".ihx"), code);
    if (!loaded.ok) {
        return loaded.error;
    }
    std::vector<uint8_t> xdata(0x10000, 0x00);
    I8051Core core;
    core.setCode(code);
    core.mapXdata(0, xdata);
    core.setOpcodeCounting(opcodeCounts != nullptr);
    zorn::sim::BreakpointMap end;
    end.set(endAddress);
    const uint64_t perCall = slicing.instructions ? slicing.instructions : kInstructionLimit;
    const uint64_t cyclesPerCall = slicing.cycles ? slicing.cycles : UINT64_MAX;
    while (core.run(perCall, &end, false, cyclesPerCall) != zorn::sim::StopReason::breakpoint) {
        if (core.instructions() >= kInstructionLimit) {
            return "the core did not reach the end address within the instruction limit";
        }
    }
    state.pc = core.pc();
    state.cycles = core.cycles();
    for (int i = 0; i < 128; ++i) {
        state.sfr[i] = core.readSfr(static_cast<uint8_t>(0x80 + i));
    }
    for (int i = 0; i < 256; ++i) {
        state.iram[i] = core.readIdata(static_cast<uint8_t>(i));
    }
    std::copy(xdata.begin() + kXramStart, xdata.begin() + kXramStart + kXramLength,
              state.xram.begin());
    const std::vector<uint8_t> serial = core.serialPort().takeOutput();
    state.serial.assign(serial.begin(), serial.end());
    if (opcodeCounts) {
        for (int op = 0; op < 256; ++op) {
            (*opcodeCounts)[op] += core.opcodeCounts()[op];
        }
    }
    return "";
}

// "iram 0x30: ours 0x12, reference 0x13; ..." for the first few differences, or "".
template <typename Bytes>
std::string differences(const char* space, unsigned base, const Bytes& ours, const Bytes& theirs) {
    std::string text;
    int shown = 0;
    for (std::size_t i = 0; i < ours.size() && shown < 8; ++i) {
        if (ours[i] != theirs[i]) {
            char line[96];
            std::snprintf(line, sizeof line, "%s 0x%04X: ours 0x%02X, reference 0x%02X\n", space,
                          static_cast<unsigned>(base + i), ours[i], theirs[i]);
            text += line;
            ++shown;
        }
    }
    return text;
}

// Everything a run leaves behind, ours against the reference (ucsim, or another run of ours).
void expectSameState(const MachineState& ours, const MachineState& reference) {
    EXPECT_EQ(ours.pc, reference.pc);
    EXPECT_EQ(ours.cycles, reference.cycles);
    EXPECT_EQ(differences("sfr", 0x80, ours.sfr, reference.sfr), "");
    EXPECT_EQ(differences("iram", 0, ours.iram, reference.iram), "");
    EXPECT_EQ(differences("xram", kXramStart, ours.xram, reference.xram), "");
    EXPECT_EQ(ours.serial, reference.serial);
}

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, MatchesUcsim) {
    const std::string& name = GetParam();
    uint16_t endAddress = 0;
    ASSERT_TRUE(findEndAddress(name, endAddress)) << "no _sim_done in " << name << ".map";

    MachineState ours;
    ASSERT_EQ(runCore(name, endAddress, ours), "");
    MachineState ucsim;
    const std::string ucsimError = zorn::sim::test::runUcsim(
        ZORN_S51, programPath(name, ".ihx"), endAddress, programPath(name, ".s51.cmd"),
        programPath(name, ".s51.serial"), ucsim);
    ASSERT_EQ(ucsimError, "");

    expectSameState(ours, ucsim);
}

INSTANTIATE_TEST_SUITE_P(Suite, Conformance, testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param; });

// A run cut into many calls ends in exactly the state of one uninterrupted run: the peripherals
// are brought up to date at every stop and every budget stops at the right instruction.
TEST_P(Conformance, SlicedRunsMatchOneRun) {
    const std::string& name = GetParam();
    uint16_t endAddress = 0;
    ASSERT_TRUE(findEndAddress(name, endAddress)) << "no _sim_done in " << name << ".map";
    MachineState whole;
    ASSERT_EQ(runCore(name, endAddress, whole), "");

    const Slicing slicings[] = {{1, 0}, {3, 0}, {0, 1}, {0, 7}, {0, 97}, {50, 333}, {0, 12000}};
    for (const Slicing& slicing : slicings) {
        SCOPED_TRACE(testing::Message()
                     << slicing.instructions << " instructions, " << slicing.cycles << " cycles");
        MachineState sliced;
        ASSERT_EQ(runCore(name, endAddress, sliced, nullptr, slicing), "");
        expectSameState(sliced, whole);
    }
}

TEST(ConformanceSuite, ExecutesEveryOpcode) {
    std::array<uint64_t, 256> counts{};
    for (const std::string& name : programs()) {
        uint16_t endAddress = 0;
        ASSERT_TRUE(findEndAddress(name, endAddress)) << name;
        MachineState state;
        ASSERT_EQ(runCore(name, endAddress, state, &counts), "") << name;
    }
    std::string missing;
    for (int op = 0; op < 256; ++op) {
        if (counts[op] == 0) {
            char text[8];
            std::snprintf(text, sizeof text, " %02X", op);
            missing += text;
        }
    }
    EXPECT_EQ(missing, "") << "opcodes no program executes";
}

// zorn sim exec prints the same state the core reaches, and refuses bad input with exit 1.
std::string jsonField(const std::string& json, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    const std::size_t start = json.find(marker);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t valueStart = start + marker.size();
    const std::size_t end = json[valueStart] == '"' ? json.find('"', valueStart + 1) + 1
                                                    : json.find_first_of(",}", valueStart);
    return json.substr(valueStart, end - valueStart);
}

std::string hexString(const uint8_t* bytes, std::size_t count) {
    std::string text = "\"";
    for (std::size_t i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text + "\"";
}

TEST(SimExecCli, PrintsTheStateTheCoreReaches) {
    uint16_t endAddress = 0;
    ASSERT_TRUE(findEndAddress("opcodes", endAddress));
    MachineState state;
    ASSERT_EQ(runCore("opcodes", endAddress, state), "");

    const auto run = zorn::sim::test::runCommand(
        std::string("'") + ZORN_CLI + "' sim exec '" + programPath("opcodes", ".ihx") +
        "' --stop-at " + std::to_string(endAddress) + " --xram 0x0000:0x1000 --json");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(jsonField(run.output, "pc"), std::to_string(endAddress));
    EXPECT_EQ(jsonField(run.output, "cycles"), std::to_string(state.cycles));
    EXPECT_EQ(jsonField(run.output, "stopped"), "\"address\"");
    EXPECT_EQ(jsonField(run.output, "a"), std::to_string(state.sfr[0xE0 - 0x80]));
    EXPECT_EQ(jsonField(run.output, "sp"), std::to_string(state.sfr[0x81 - 0x80]));
    EXPECT_EQ(jsonField(run.output, "iram"), hexString(state.iram.data(), state.iram.size()));
    EXPECT_EQ(jsonField(run.output, "xram"), hexString(state.xram.data(), state.xram.size()));

    const auto limited = zorn::sim::test::runCommand(std::string("'") + ZORN_CLI + "' sim exec '" +
                                                     programPath("opcodes", ".ihx") +
                                                     "' --max-instructions 5 --json");
    ASSERT_EQ(limited.status, 0) << limited.output;
    EXPECT_EQ(jsonField(limited.output, "instructions"), "5");
    EXPECT_EQ(jsonField(limited.output, "stopped"), "\"limit\"");
}

struct RefusalCase {
    const char* name;
    const char* hexText; // written to the program file
    const char* options;
    const char* message;
};

const RefusalCase kRefusals[] = {
    {"bad_checksum", ":0100000000FE\n:00000001FF\n", "",
     "bad_checksum.hex: line 1: checksum mismatch (record has 0xFE, expected 0xFF)"},
    {"beyond_code", ":020000040001F9\n:0100000000FF\n:00000001FF\n", "",
     "beyond_code.hex: line 2: address 0x10000-0x10000 is outside code memory (0x0-0xFFFF)"},
    {"stop_out_of_range", ":00000001FF\n", "--stop-at 0x10000",
     "--stop-at '0x10000' is not a code address (0x0000-0xFFFF)"},
    {"xram_out_of_range", ":00000001FF\n", "--xram 0xFFF0:0x20",
     "--xram '0xFFF0:0x20' must be START:LEN inside 0x0000-0xFFFF"},
};

class SimExecRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SimExecRefusal, ExitsWithOneAndSaysWhy) {
    const RefusalCase& c = GetParam();
    const std::string path = programPath(c.name, ".hex");
    std::ofstream(path) << c.hexText;
    const auto run = zorn::sim::test::runCommand(std::string("'") + ZORN_CLI + "' sim exec " +
                                                 path + " " + c.options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.rfind("zorn: error: ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(BadInput, SimExecRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
