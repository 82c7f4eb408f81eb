// Flag and control-flow cases of the 8051 core that are easy to get subtly wrong; each runs one
// instruction (or a few) from a tiny code image.

#include "I8051Core.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using zorn::sim::BreakpointMap;
using zorn::sim::I8051Core;
using zorn::sim::StopReason;

constexpr uint8_t kCy = I8051Core::kCy;
constexpr uint8_t kAc = I8051Core::kAc;
constexpr uint8_t kOv = I8051Core::kOv;
// The mask keeps the comparisons to CY, AC and OV, so the parity bit, which follows A, does not
// affect the expected flags.
constexpr uint8_t kFlags = kCy | kAc | kOv;

// Builds a 64 KB zero-filled code image with the program copied to origin, and a 4 KB xdata block
// mapped at address 0. Both vectors are members, so they live as long as the core that was given
// them. The PC starts at origin.
class CoreFixture {
public:
    explicit CoreFixture(std::initializer_list<uint8_t> program, uint16_t origin = 0)
        : m_code(0x10000, 0x00), m_xdata(0x1000, 0x00) {
        std::copy(program.begin(), program.end(), m_code.begin() + origin);
        core.setCode(m_code);
        core.mapXdata(0, m_xdata);
        core.setPc(origin);
    }
    I8051Core core;

private:
    std::vector<uint8_t> m_code;
    std::vector<uint8_t> m_xdata;
};

// One arithmetic instruction on A and an immediate, with the carry going in.
struct ArithmeticCase {
    const char* name;
    uint8_t opcode; // 0x24 ADD, 0x34 ADDC, 0x94 SUBB (all A, #data)
    uint8_t a;
    uint8_t operand;
    bool carryIn;
    uint8_t result;
    uint8_t flags; // CY, AC, OV after the instruction
};

// add_positive_overflow: 0x7F + 0x01 = 0x80; the low nibble 0xF + 1 carries (AC), and two
// positives give a negative (OV), but there is no carry out of bit 7. subb_borrow: 0x00 - 0x01 =
// 0xFF, borrowing out of bit 7 (CY) and bit 3 (AC). subb_borrow_in: 0x10 - 0x0F - 1 = 0x00, with a
// borrow only out of the low nibble.
const ArithmeticCase kArithmetic[] = {
    {"add_plain", 0x24, 0x12, 0x34, false, 0x46, 0},
    {"add_half_carry", 0x24, 0x0F, 0x01, false, 0x10, kAc},
    {"add_carry_out", 0x24, 0xFF, 0x01, false, 0x00, kCy | kAc},
    {"add_positive_overflow", 0x24, 0x7F, 0x01, false, 0x80, kAc | kOv},
    {"add_negative_overflow", 0x24, 0x80, 0x80, false, 0x00, kCy | kOv},
    {"add_ignores_carry_in", 0x24, 0x01, 0x01, true, 0x02, 0},
    {"addc_carry_in", 0x34, 0x01, 0x01, true, 0x03, 0},
    {"addc_half_carry_from_carry_in", 0x34, 0x0F, 0x00, true, 0x10, kAc},
    {"addc_overflow_from_carry_in", 0x34, 0x7F, 0x00, true, 0x80, kAc | kOv},
    {"addc_wraps", 0x34, 0xFF, 0xFF, true, 0xFF, kCy | kAc},
    {"subb_plain", 0x94, 0x46, 0x34, false, 0x12, 0},
    {"subb_borrow", 0x94, 0x00, 0x01, false, 0xFF, kCy | kAc},
    {"subb_half_borrow", 0x94, 0x10, 0x01, false, 0x0F, kAc},
    {"subb_borrow_in", 0x94, 0x10, 0x0F, true, 0x00, kAc},
    {"subb_positive_overflow", 0x94, 0x7F, 0xFF, false, 0x80, kCy | kOv},
    {"subb_negative_overflow", 0x94, 0x80, 0x01, false, 0x7F, kAc | kOv},
    {"subb_overflow_from_borrow_in", 0x94, 0x80, 0x00, true, 0x7F, kAc | kOv},
};

class Arithmetic : public testing::TestWithParam<ArithmeticCase> {};

TEST_P(Arithmetic, SetsResultAndFlags) {
    const ArithmeticCase& c = GetParam();
    // Two-byte program: the opcode, then its immediate operand.
    CoreFixture fixture({c.opcode, c.operand});
    I8051Core& core = fixture.core;
    core.writeSfr(I8051Core::kAcc, c.a);
    // CY is the only PSW bit preset, so the flags after come only from the instruction and the
    // carry in.
    core.writeSfr(I8051Core::kPsw, c.carryIn ? kCy : 0);
    core.step();
    EXPECT_EQ(core.readSfr(I8051Core::kAcc), c.result);
    EXPECT_EQ(core.readSfr(I8051Core::kPsw) & kFlags, c.flags);
}

INSTANTIATE_TEST_SUITE_P(Flags, Arithmetic, testing::ValuesIn(kArithmetic),
                         [](const auto& info) { return std::string(info.param.name); });

// ADD A,#x then DA A: the decimal sum, with CY as the hundreds digit.
struct DecimalCase {
    uint8_t a;
    uint8_t operand;
    uint8_t result;
    bool carry;
};

// 0x56 + 0x67 = 0xBD; DA adds 0x06 because the low nibble is above 9, giving 0xC3, then adds 0x60
// because the high nibble is above 9, giving 0x123: A = 0x23 with CY set. For 0x80 + 0x80, ADD
// leaves 0x00 with CY set, so DA adds 0x60.
const DecimalCase kDecimal[] = {
    {0x12, 0x34, 0x46, false}, {0x09, 0x08, 0x17, false}, {0x19, 0x28, 0x47, false},
    {0x56, 0x67, 0x23, true},  {0x99, 0x01, 0x00, true},  {0x80, 0x80, 0x60, true},
    {0x99, 0x99, 0x98, true},  {0x50, 0x50, 0x00, true},
};

class DecimalAdjust : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalAdjust, CorrectsBcdSum) {
    const DecimalCase& c = GetParam();
    // ADD A,#operand followed by DA A; run(2) executes both.
    CoreFixture fixture({0x24, c.operand, 0xD4});
    I8051Core& core = fixture.core;
    core.writeSfr(I8051Core::kAcc, c.a);
    core.run(2);
    EXPECT_EQ(core.readSfr(I8051Core::kAcc), c.result);
    EXPECT_EQ((core.readSfr(I8051Core::kPsw) & kCy) != 0, c.carry);
}

INSTANTIATE_TEST_SUITE_P(AfterAdd, DecimalAdjust, testing::ValuesIn(kDecimal));

// MUL AB and DIV AB: A, B and the flags after, CY always cleared.
struct MulDivCase {
    const char* name;
    uint8_t opcode;
    uint8_t a, b;
    uint8_t resultA, resultB;
    uint8_t flags;
};

// mul_overflow: 80 * 160 = 12800 = 0x3200, so A gets the low byte 0x00, B gets the high byte 0x32,
// and OV is set because the product exceeds 0xFF. div: 251 / 18 = 13, remainder 17.
const MulDivCase kMulDiv[] = {
    {"mul_small", 0xA4, 12, 10, 120, 0, 0},
    {"mul_overflow", 0xA4, 80, 160, 0x00, 0x32, kOv},
    {"div", 0x84, 251, 18, 13, 17, 0},
    {"div_by_zero_sets_ov_and_keeps_operands", 0x84, 0x12, 0x00, 0x12, 0x00, kOv},
};

class MulDiv : public testing::TestWithParam<MulDivCase> {};

TEST_P(MulDiv, ProducesResultAndFlags) {
    const MulDivCase& c = GetParam();
    CoreFixture fixture({c.opcode});
    I8051Core& core = fixture.core;
    core.writeSfr(I8051Core::kAcc, c.a);
    core.writeSfr(I8051Core::kB, c.b);
    // CY and OV are both preset, so every case shows the instruction clearing CY and setting or
    // clearing OV itself.
    core.writeSfr(I8051Core::kPsw, kCy | kOv);
    core.step();
    EXPECT_EQ(core.readSfr(I8051Core::kAcc), c.resultA);
    EXPECT_EQ(core.readSfr(I8051Core::kB), c.resultB);
    EXPECT_EQ(core.readSfr(I8051Core::kPsw) & (kCy | kOv), c.flags);
    // MUL and DIV both count four machine cycles.
    EXPECT_EQ(core.cycles(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Flags, MulDiv, testing::ValuesIn(kMulDiv),
                         [](const auto& info) { return std::string(info.param.name); });

// CJNE A,#data,+0x10: CY is "A below data" (unsigned), the jump is taken when they differ.
struct CompareCase {
    uint8_t a;
    uint8_t operand;
    bool carry;
    uint16_t pc;
};

// The 3-byte CJNE at 0 leaves PC at 0x03; a taken jump adds 0x10, giving 0x13. 0x7F vs 0x80 sets
// CY because the comparison is unsigned, although as signed bytes 0x7F is the larger.
const CompareCase kCompare[] = {
    {0x10, 0x20, true, 0x13}, {0x20, 0x10, false, 0x13}, {0x20, 0x20, false, 0x03},
    {0x7F, 0x80, true, 0x13}, {0xFF, 0x00, false, 0x13},
};

class CompareJump : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareJump, SetsCarryAndBranches) {
    const CompareCase& c = GetParam();
    CoreFixture fixture({0xB4, c.operand, 0x10});
    I8051Core& core = fixture.core;
    core.writeSfr(I8051Core::kAcc, c.a);
    core.writeSfr(I8051Core::kPsw, c.carry ? 0 : kCy); // the opposite, to see it change
    core.step();
    EXPECT_EQ((core.readSfr(I8051Core::kPsw) & kCy) != 0, c.carry);
    EXPECT_EQ(core.pc(), c.pc);
}

INSTANTIATE_TEST_SUITE_P(Unsigned, CompareJump, testing::ValuesIn(kCompare));

// Rotations through the carry.
struct RotateCase {
    uint8_t opcode; // 0x33 RLC, 0x13 RRC
    uint8_t a;
    bool carryIn;
    uint8_t result;
    bool carryOut;
};

// RLC of 0x55 with carry in: 0xAA with the old carry in bit 0 gives 0xAB, and the old bit 7 (0)
// becomes CY. RRC of 0xAA with carry in: 0x55 with the old carry in bit 7 gives 0xD5, and the old
// bit 0 (0) becomes CY.
const RotateCase kRotate[] = {
    {0x33, 0x80, false, 0x00, true}, {0x33, 0x01, true, 0x03, false},
    {0x33, 0x55, true, 0xAB, false}, {0x13, 0x01, false, 0x00, true},
    {0x13, 0x80, true, 0xC0, false}, {0x13, 0xAA, true, 0xD5, false},
};

class RotateCarry : public testing::TestWithParam<RotateCase> {};

TEST_P(RotateCarry, ShiftsThroughCarry) {
    const RotateCase& c = GetParam();
    CoreFixture fixture({c.opcode});
    I8051Core& core = fixture.core;
    core.writeSfr(I8051Core::kAcc, c.a);
    core.writeSfr(I8051Core::kPsw, c.carryIn ? kCy : 0);
    core.step();
    EXPECT_EQ(core.readSfr(I8051Core::kAcc), c.result);
    EXPECT_EQ((core.readSfr(I8051Core::kPsw) & kCy) != 0, c.carryOut);
}

INSTANTIATE_TEST_SUITE_P(Carry, RotateCarry, testing::ValuesIn(kRotate));

// Reset restores PC 0, SP 0x07, all four ports 0xFF and B 0, but keeps internal RAM.
TEST(I8051Core, ResetsLikeAStandard8051) {
    I8051Core core;
    core.writeIdata(0x40, 0x5A);
    core.writeSfr(I8051Core::kB, 1);
    core.setPc(0x1234);
    core.reset();
    EXPECT_EQ(core.pc(), 0);
    EXPECT_EQ(core.readSfr(I8051Core::kSp), 0x07);
    for (uint8_t port : {I8051Core::kP0, I8051Core::kP1, I8051Core::kP2, I8051Core::kP3}) {
        EXPECT_EQ(core.readSfr(port), 0xFF);
    }
    EXPECT_EQ(core.readSfr(I8051Core::kB), 0);
    EXPECT_EQ(core.readIdata(0x40), 0x5A) << "RAM survives a reset";
}

// PSW bit 0 tracks the parity of A: 0x07 has three set bits, giving 1, and 0x03 has two, giving 0.
// Writing 0 to PSW does not clear it.
TEST(I8051Core, ParityFollowsAccumulatorAndIgnoresWrites) {
    I8051Core core;
    core.writeSfr(I8051Core::kAcc, 0x07);
    EXPECT_EQ(core.readSfr(I8051Core::kPsw), 0x01);
    core.writeSfr(I8051Core::kPsw, 0x00);
    EXPECT_EQ(core.readSfr(I8051Core::kPsw), 0x01);
    core.writeSfr(I8051Core::kAcc, 0x03);
    EXPECT_EQ(core.readSfr(I8051Core::kPsw), 0x00);
}

TEST(I8051Core, RegisterBankFollowsPsw) {
    // PSW 0x18 sets bits 4 and 3, selecting bank 3, so R0 moves from idata 0x00 to 0x18 and reg(0)
    // reads the new bank.
    CoreFixture fixture({0x78, 0x11, 0x75, 0xD0, 0x18, 0x78, 0x22}); // MOV R0; MOV PSW,#18h; MOV R0
    fixture.core.run(3);
    EXPECT_EQ(fixture.core.readIdata(0x00), 0x11);
    EXPECT_EQ(fixture.core.readIdata(0x18), 0x22);
    EXPECT_EQ(fixture.core.reg(0), 0x22);
}

TEST(I8051Core, AbsoluteJumpUsesThePageAfterTheInstruction) {
    // AJMP at 0x07FE: the PC past it is 0x0800, so the target lands in the 0x0800 block.
    CoreFixture fixture({0x21, 0x23}, 0x07FE);
    fixture.core.step();
    EXPECT_EQ(fixture.core.pc(), 0x0923);
}

TEST(I8051Core, CallPushesReturnAddressLowByteFirst) {
    // The return address is 0x0103. Starting from SP 0x07, its low byte is pushed to 0x08 and its
    // high byte to 0x09, leaving SP at 0x09.
    CoreFixture fixture({0x12, 0x12, 0x34}, 0x0100); // LCALL 0x1234
    fixture.core.step();
    EXPECT_EQ(fixture.core.pc(), 0x1234);
    EXPECT_EQ(fixture.core.readSfr(I8051Core::kSp), 0x09);
    EXPECT_EQ(fixture.core.readIdata(0x08), 0x03);
    EXPECT_EQ(fixture.core.readIdata(0x09), 0x01);
}

TEST(I8051Core, UnmappedMemoryReadsErasedAndIgnoresWrites) {
    const std::vector<uint8_t> code = {0xE0, 0xF0}; // MOVX A,@DPTR; MOVX @DPTR,A
    std::vector<uint8_t> window(0x100, 0x33);
    I8051Core core;
    core.setCode(code);
    // mapXdata returns false for a start that is not a multiple of 0x100, and maps nothing.
    EXPECT_FALSE(core.mapXdata(0x4010, window)) << "windows start on a page";
    ASSERT_TRUE(core.mapXdata(0x4000, window));
    // With only the 0x4000 window mapped, DPTR 0x2000 points into unmapped space. The MOVX read
    // loads 0xFF, and the MOVX write of it is dropped.
    core.writeSfr(I8051Core::kDph, 0x20);
    core.run(2);
    EXPECT_EQ(core.readSfr(I8051Core::kAcc), 0xFF);
    EXPECT_EQ(core.readXdata(0x2000), 0xFF);
    EXPECT_EQ(core.readXdata(0x4001), 0x33);
    // The code image is two bytes long, so address 2 is past its end.
    EXPECT_EQ(core.readCode(0x0002), 0xFF) << "beyond the code image";
}

// Block copies move exactly what byte-by-byte access moves: across pages, over unmapped gaps
// (reading 0xFF, dropping writes) and wrapping at the top of the 64 KB space.
TEST(I8051Core, XdataBlocksMatchByteAccess) {
    const struct {
        const char* name;
        uint16_t start;
        size_t length;
    } cases[] = {
        {"inside_a_page", 0x0010, 0x20},    {"across_pages", 0x00F0, 0x230},
        {"into_a_gap", 0x0F80, 0x100},      {"gap_to_window", 0x3F00, 0x180},
        {"wrapping_at_64k", 0xFF80, 0x100}, {"empty", 0x1234, 0},
    };
    for (const auto& c : cases) {
        // Low RAM covers 0x0000-0x0FFF, with 256-byte windows at 0x4000 and 0xFF00 and gaps
        // between them. wrapping_at_64k runs 0xFF80 through the top window to 0xFFFF, then
        // continues at 0x0000-0x007F in low RAM.
        std::vector<uint8_t> low(0x1000), system(0x100), top(0x100);
        for (size_t i = 0; i < low.size(); ++i) {
            // A multiple-of-7 pattern, so a byte read from the wrong offset shows as a mismatch.
            low[i] = static_cast<uint8_t>(i * 7);
        }
        I8051Core core;
        ASSERT_TRUE(core.mapXdata(0x0000, low));
        ASSERT_TRUE(core.mapXdata(0x4000, system));
        ASSERT_TRUE(core.mapXdata(0xFF00, top));
        std::vector<uint8_t> expected(c.length), block(c.length);
        for (size_t i = 0; i < c.length; ++i) {
            // The uint16_t cast makes the byte-by-byte reference wrap at 64 KB the same way the
            // block access must.
            expected[i] = core.readXdata(static_cast<uint16_t>(c.start + i));
        }
        core.readXdataBlock(c.start, block);
        EXPECT_EQ(block, expected) << c.name;

        std::vector<uint8_t> data(c.length);
        for (size_t i = 0; i < c.length; ++i) {
            data[i] = static_cast<uint8_t>(0xA0 + i);
        }
        // A second core with copies of the same memories receives the writes one byte at a time.
        // The block write must leave all three regions identical to it, including bytes dropped in
        // gaps.
        I8051Core byByte;
        std::vector<uint8_t> lowB(low), systemB(system), topB(top);
        ASSERT_TRUE(byByte.mapXdata(0x0000, lowB));
        ASSERT_TRUE(byByte.mapXdata(0x4000, systemB));
        ASSERT_TRUE(byByte.mapXdata(0xFF00, topB));
        for (size_t i = 0; i < c.length; ++i) {
            byByte.writeXdata(static_cast<uint16_t>(c.start + i), data[i]);
        }
        core.writeXdataBlock(c.start, data);
        EXPECT_EQ(low, lowB) << c.name;
        EXPECT_EQ(system, systemB) << c.name;
        EXPECT_EQ(top, topB) << c.name;
    }
}

TEST(I8051Core, BreakpointStopsBeforeTheInstructionUnlessSkipped) {
    CoreFixture fixture({0x04, 0x04, 0x04, 0x80, 0xFE}); // INC A x3; SJMP $
    I8051Core& core = fixture.core;
    BreakpointMap breakpoints;
    breakpoints.set(0x0001);
    // The breakpoint stops before the instruction at 0x0001, after only the first INC has run.
    EXPECT_EQ(core.run(100, &breakpoints), StopReason::breakpoint);
    EXPECT_EQ(core.pc(), 0x0001);
    EXPECT_EQ(core.instructions(), 1u);
    // Without the skip flag, a run starting on a breakpoint stops at once and executes nothing.
    EXPECT_EQ(core.run(100, &breakpoints), StopReason::breakpoint) << "no skip: stays put";
    EXPECT_EQ(core.instructions(), 1u);
    // The skip lets the INC at 0x0001 run. Ten instructions follow: INC at 1, INC at 2, then SJMP
    // $ eight times. That gives 11 in total and A = 3, and 0x0001 is never reached again.
    EXPECT_EQ(core.run(10, &breakpoints, true), StopReason::limit);
    EXPECT_EQ(core.instructions(), 11u);
    EXPECT_EQ(core.readSfr(I8051Core::kAcc), 3);
}

TEST(I8051Core, CountsEveryOpcodeOnlyWhenAsked) {
    CoreFixture fixture({0xA5, 0xA5, 0x00});
    I8051Core& core = fixture.core;
    core.step();
    // Counting is off by default, so this first step is not recorded.
    EXPECT_EQ(core.opcodeCounts()[0xA5], 0u);
    core.setOpcodeCounting(true);
    core.run(2);
    // After counting is enabled, run(2) records the 0xA5 at address 1 and the 0x00 at address 2.
    EXPECT_EQ(core.opcodeCounts()[0xA5], 1u);
    EXPECT_EQ(core.opcodeCounts()[0x00], 1u);
    EXPECT_EQ(core.pc(), 3) << "0xA5 is one byte long";
}

} // namespace
