// Debugging from the command line against the virtual emulator: each command is its own process,
// and the target's state carries over from one to the next as on a real emulator.

#include "SimCli.hpp"
#include "TickerProgram.hpp"

#include <cstdio>
#include <string>

namespace {

using zorn::test::SimCli;
using zorn::test::ZornRun;

// Formats nValue in upper-case hex with a 0x prefix, e.g. 291 gives "0x123"; 16 bytes hold the ten
// characters of the largest 32-bit value plus the terminator.
std::string Hex(unsigned nValue) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%X", nValue);
    return sz;
}

class DebugCli : public SimCli {
protected:
    // Every test starts with the ticker program loaded; the ASSERT ends the test at once if the
    // load fails, and later commands read and change the target this load left.
    void SetUp() override {
        const ZornRun load = Zorn(std::string("sim load ") + ZORN_TICKER_HEX);
        ASSERT_EQ(load.nExit, 0) << load.err;
    }
    // The ticker's call counter in xdata.
    std::string Ticks() { return Zorn("read --sim xdata 0x200 1 --json").out; }
};

TEST_F(DebugCli, RunStopsAtTheBreakpointAndTheNextRunGoesOnFromThere) {
    const std::string szRun = "run --sim --json --break " + Hex(kAddress_tick);
    ZornRun run = Zorn(szRun);
    ASSERT_EQ(run.nExit, 0) << run.err;
    // rfind from position 0 can only match at the start, so this checks that the output begins
    // with this text; it ends at "a": so the register values are not compared.
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"ok\":true,\"pc\":" + std::to_string(kAddress_tick) +
                                ",\"reason\":\"breakpoint\",\"regs\":{\"a\":",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(Ticks(),
              "{\"schema\":1,\"ok\":true,\"space\":\"xdata\",\"address\":512,\"data\":\"00\"}\n");
    // The second run starts at the breakpoint address itself; the counter reading 01 afterwards
    // shows it went on through one call of tick before stopping there again, rather than stopping
    // at once.
    run = Zorn(szRun);
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_EQ(Ticks(),
              "{\"schema\":1,\"ok\":true,\"space\":\"xdata\",\"address\":512,\"data\":\"01\"}\n");

    const ZornRun text = Zorn("run --sim --break " + Hex(kAddress_tick));
    char szExpected[64];
    // %04X pads to four digits, so an address of 0x12A must read "stopped at 0x012A
    // (breakpoint)\npc=0x012A".
    std::snprintf(szExpected, sizeof szExpected, "stopped at 0x%04X (breakpoint)\npc=0x%04X",
                  kAddress_tick, kAddress_tick);
    EXPECT_EQ(text.out.rfind(szExpected, 0), 0u) << text.out;
}

TEST_F(DebugCli, RunUntilAndRunWithATimeoutSayWhyTheyStopped) {
    ZornRun run = Zorn("run --sim --json --until " + Hex(kAddress_tick));
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_NE(run.out.find("\"reason\":\"until\""), std::string::npos) << run.out;

    // With no address given, the looping program stops only when the 0.2 s run out.
    run = Zorn("run --sim --json --timeout 0.2");
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_NE(run.out.find("\"reason\":\"timeout\""), std::string::npos) << run.out;
    // The target was halted, not left running.
    EXPECT_NE(Zorn("sim status --json").out.find("\"running\":false"), std::string::npos);
    // The counter differs from 00 only if tick ran during the timed run.
    EXPECT_NE(Ticks(),
              "{\"schema\":1,\"ok\":true,\"space\":\"xdata\",\"address\":512,\"data\":\"00\"}\n");
}

TEST_F(DebugCli, RunRefusesWhatItCannotDo) {
    // 0x10000 is one past the last 16-bit code address, five --break options exceed the limit of
    // four, and 31536000 is 365 × 86400 seconds; the case for -1 has an empty error, which find
    // matches at position 0, so only its exit code 2 is checked.
    const struct {
        const char* szArgs;
        int nExit;
        const char* szError;
    } kCases[] = {
        {"run --sim --until zz", 1, "--until wants a code address"},
        {"run --sim --break 0x10000", 1, "--break wants a code address"},
        {"run --sim --break 1 --break 2 --break 3 --break 4 --break 5", 1, "at most 4 breakpoints"},
        {"run --sim --timeout -1", 2, ""},
        // A deadline beyond the clock's range, or none at all, is not a timeout.
        {"run --sim --timeout 1e10", 2, "--timeout wants seconds from 0 to 31536000"},
        {"run --sim --timeout nan", 2, "--timeout wants seconds from 0 to 31536000"},
        {"run --sim --timeout inf", 2, "--timeout wants seconds from 0 to 31536000"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szArgs);
        const ZornRun run = Zorn(c.szArgs);
        EXPECT_EQ(run.nExit, c.nExit);
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << run.err;
    }
}

TEST_F(DebugCli, RepeatedBreakAddressesAreOneBreakpointAndNoneOutlivesTheRun) {
    const std::string szTick = Hex(kAddress_tick);
    // One address, written three times in hex and once in decimal.
    ZornRun run = Zorn("run --sim --json --break " + szTick + " --break " + szTick + " --break " +
                       std::to_string(kAddress_tick) + " --break " + szTick);
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_NE(run.out.find("\"reason\":\"breakpoint\""), std::string::npos) << run.out;
    // Once the run ends, the emulator reports no breakpoint left set.
    EXPECT_NE(Zorn("sim status --json").out.find("\"breakpoints\":0"), std::string::npos);
    // A run without breakpoints is not stopped at the old one.
    run = Zorn("run --sim --json --timeout 0.3");
    ASSERT_EQ(run.nExit, 0) << run.err;
    EXPECT_NE(run.out.find("\"reason\":\"timeout\""), std::string::npos) << run.out;
}

TEST_F(DebugCli, SwitchingTheRegisterBankKeepsTheBanksContents) {
    // idata 0x18 is 3 × 8, the first register of bank 3 in the 8051 layout, so after rs=3 r0 shows
    // the first byte written, 1; reading all eight bytes back shows the switch overwrote none of
    // them.
    ASSERT_EQ(Zorn("write --sim idata 0x18 1 2 3 4 5 6 7 8").nExit, 0);
    const ZornRun regs = Zorn("regs --sim --set rs=3 --json");
    ASSERT_EQ(regs.nExit, 0) << regs.err;
    EXPECT_NE(regs.out.find("\"r0\":1,"), std::string::npos) << regs.out;
    EXPECT_EQ(Zorn("read --sim idata 0x18 8 --json").out,
              "{\"schema\":1,\"ok\":true,\"space\":\"idata\",\"address\":24,\"data\":"
              "\"0102030405060708\"}\n");
}

TEST_F(DebugCli, ARegisterWriteSendsNoSerialByteButAnSbufWriteDoes) {
    ASSERT_EQ(Zorn("regs --sim --set a=5").nExit, 0);
    // Writing the accumulator leaves the serial count at 0, while a write to sfr 0x99, the 8051's
    // SBUF, counts one byte.
    EXPECT_NE(Zorn("sim status --json").out.find("\"serial_bytes_sent\":0"), std::string::npos);
    ASSERT_EQ(Zorn("write --sim sfr 0x99 0x41").nExit, 0);
    const ZornRun status = Zorn("sim status");
    EXPECT_NE(status.out.find("serial bytes sent 1\n"), std::string::npos) << status.out;
}

TEST_F(DebugCli, RegsSetRefusesValuesOutsideTheField) {
    const struct {
        const char* szSet;
        const char* szError;
    } kCases[] = {
        {"rs=5", "\"5\" is not a value for rs (0 to 3)"},
        {"rs=4", "\"4\" is not a value for rs (0 to 3)"},
        {"cy=3", "\"3\" is not a value for cy (0 to 1)"},
        {"ov=2", "\"2\" is not a value for ov (0 to 1)"},
        {"a=0x100", "\"0x100\" is not a value for a (0 to 255)"},
        {"dptr=0x10000", "\"0x10000\" is not a value for dptr (0 to 65535)"},
        {"p=1", "p is read-only"},
        // A good value in front of a bad one is not written either.
        {"a=0x77 --set r7=300", "\"300\" is not a value for r7 (0 to 255)"},
        {"b=1 --set nosuch=1", "unknown register \"nosuch\""},
    };
    // Taken before the failing cases and compared after all of them, so a partial write by any
    // case, such as a=0x77 ahead of the bad r7, would show.
    const std::string before = Zorn("regs --sim --json").out;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szSet);
        const ZornRun run = Zorn(std::string("regs --sim --set ") + c.szSet);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << run.err;
    }
    EXPECT_EQ(Zorn("regs --sim --json").out, before) << "nothing was changed";
    // The edges of each field are taken.
    const ZornRun edges = Zorn("regs --sim --set rs=3 --set cy=1 --set dptr=0xFFFF --json");
    ASSERT_EQ(edges.nExit, 0) << edges.err;
    // dptr=0xFFFF splits into its low and high bytes, 255 each.
    EXPECT_NE(edges.out.find("\"dpl\":255,\"dph\":255"), std::string::npos) << edges.out;
    // 152 is 0x98: CY is 0x80 and rs=3 puts 0x18 into bits 3 and 4.
    EXPECT_NE(edges.out.find("\"psw\":152"), std::string::npos) << edges.out;
}

// Every emulator command of step, reset and regs --set counts: whichever fails, at the OS level
// or with CHECK CONDITION, the command fails. The counts are the commands each sends at least:
// one to open the session, then its own (a step: the step, the PC and the registers; a reset:
// the reset and the PC; a register set: the registers, the write, then the registers it shows).
TEST_F(DebugCli, AFailedEmulatorCommandFailsStepResetAndRegs) {
    const struct {
        const char* szArgs;
        int nCommands;
    } kCases[] = {{"step --sim", 5}, {"reset --sim", 3}, {"regs --sim --set a=0x12", 6}};
    for (const auto& c : kCases) {
        // ZORN_SIM_FAULT=n:kind fails the n-th emulator command, so "2:os" fails the second one at
        // the OS level; every position up to the count gets both kinds.
        for (int n = 1; n <= c.nCommands; ++n) {
            for (const char* szKind : {"scsi", "os"}) {
                const std::string szFault = std::to_string(n) + ":" + szKind;
                SCOPED_TRACE(std::string(c.szArgs) + " " + szFault);
                const ZornRun run = Zorn(c.szArgs, "ZORN_SIM_STATE=" + temp.file("state.bin") +
                                                       " ZORN_SIM_FAULT=" + szFault);
                EXPECT_NE(run.nExit, 0) << run.out << run.err;
                EXPECT_NE(run.err.find("zorn: error: "), std::string::npos) << run.err;
            }
        }
    }
}

TEST_F(DebugCli, StepAndRegistersCarryOverBetweenCommands) {
    ZornRun step = Zorn("step --sim 3 --json");
    ASSERT_EQ(step.nExit, 0) << step.err;
    // From "pc": to the end of the step output; dropping its last two characters, the closing
    // brace and newline of the JSON line, leaves text the regs output must hold right after its
    // header, such as "pc":291,"regs":{...} with the same values.
    const std::string szPc = step.out.substr(step.out.find("\"pc\":"));
    const ZornRun regs = Zorn("regs --sim --json");
    ASSERT_EQ(regs.nExit, 0) << regs.err;
    EXPECT_EQ(regs.out.rfind("{\"schema\":1,\"ok\":true," + szPc.substr(0, szPc.size() - 2), 0), 0u)
        << regs.out << " vs " << step.out;
}

TEST_F(DebugCli, MemoryGoesToAndComesFromBinaryAndHexFiles) {
    ASSERT_EQ(Zorn("write --sim xdata 0x100 0x11 0x22 0x33").nExit, 0);
    for (const char* szName : {"dump.bin", "dump.HEX"}) {
        // The file name picks the format, and dump.HEX is written as HEX despite its upper-case
        // extension.
        const ZornRun saved = Zorn("read --sim xdata 0x100 3 -o " + temp.file(szName));
        ASSERT_EQ(saved.nExit, 0) << saved.err;
    }
    EXPECT_EQ(zorn::test::TempDir::read(temp.file("dump.bin")), "\x11\x22\x33");
    // One record of 03 bytes at 0100, type 00, data 112233, whose checksum 96 is the two's
    // complement of 03+01+00+00+11+22+33 = 0x6A, then the end-of-file record.
    EXPECT_EQ(zorn::test::TempDir::read(temp.file("dump.HEX")), ":0301000011223396\n:00000001FF\n");
    // Binary from ADDR; HEX at ADDR plus each record's address.
    ASSERT_EQ(Zorn("write --sim xdata 0x200 -i " + temp.file("dump.bin")).nExit, 0);
    ASSERT_EQ(Zorn("write --sim xdata 0x800 -i " + temp.file("dump.HEX")).nExit, 0);
    EXPECT_NE(Zorn("read --sim xdata 0x200 3 --json").out.find("\"data\":\"112233\""),
              std::string::npos);
    // 0x800 plus the record's 0x100 gives 0x900.
    EXPECT_NE(Zorn("read --sim xdata 0x900 3 --json").out.find("\"data\":\"112233\""),
              std::string::npos);

    // The same record with checksum 97 in place of 96.
    temp.write("bad.hex", ":0301000011223397\n:00000001FF\n");
    // 0xFFFF with three bytes would reach past the end of xdata, and the folder "nowhere" is never
    // created, so the -o file cannot be made.
    const struct {
        std::string args;
        const char* szError;
    } cases[] = {
        {"write --sim xdata 0 -i " + temp.file("bad.hex"), "line 1 is not a valid HEX record"},
        {"write --sim xdata 0 -i " + temp.file("none.bin"), "none.bin: No such file"},
        {"write --sim xdata 0xFFFF -i " + temp.file("dump.bin"), "do not fit xdata"},
        {"write --sim xdata 0 1 -i " + temp.file("dump.bin"), "either the bytes or -i FILE"},
        {"read --sim xdata 0 4 -o " + temp.file("nowhere/x.bin"), "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ZornRun run = Zorn(c.args);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_NE(run.err.find(c.szError), std::string::npos) << run.err;
    }
}

} // namespace
