// The walk over a function's code that finds how many bytes it has pushed at a PC: branches are
// followed both ways, everything else falls through, and an SP change it cannot follow ends it.
// And the straight stretches of code a line step runs over in one go.

#include "Code8051.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using zorn::sourcedebug::CodeImage;
using zorn::sourcedebug::PushedBytes;
using zorn::sourcedebug::StraightFrom;

constexpr uint16_t kEntry = 0x100;

CodeImage FunctionAtEntry(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> image(0x10000, 0xFF);
    std::copy(bytes.begin(), bytes.end(), image.begin() + kEntry);
    return CodeImage(image);
}

TEST(Code8051, PushedBytesFollowTheFunctionsPaths) {
    const struct {
        const char* szName;
        std::vector<uint8_t> bytes;
        uint16_t wPc;
        std::optional<uint32_t> pushed;
    } kCases[] = {
        // mov rn,a and mov a,rn are one-byte moves: read as djnz, the next instruction's
        // opcode (inc a, 0x04) became a jump past the second push.
        {"mov r7,a", {0xC0, 0xE0, 0xFF, 0x04, 0xC0, 0xE0, 0x00, 0x00}, 0x107, 2},
        {"mov a,r0", {0xC0, 0xE0, 0xE8, 0x04, 0xC0, 0xE0, 0x00, 0x00}, 0x107, 2},
        {"djnz r0 back to itself", {0xC0, 0xE0, 0xD8, 0xFE, 0xD0, 0xE0, 0x00}, 0x106, 0},
        {"sjmp over a push", {0xC0, 0xE0, 0x80, 0x02, 0xC0, 0xE0, 0x00}, 0x106, 1},
        {"frame of sdcc's reentrant functions",
         {0xE5, 0x81, 0x24, 0x04, 0xF5, 0x81, 0x00},
         0x106,
         4},
        {"frame set-up that keeps the frame pointer on the way",
         {0xC0, 0x10, 0xE5, 0x81, 0xF5, 0x10, 0x24, 0x04, 0xF5, 0x81, 0x00},
         0x10A,
         5},
        {"the frame pointer's epilogue: mov sp,_bp",
         {0xC0, 0x10, 0xE5, 0x81, 0xF5, 0x10, 0x24, 0x04, 0xF5, 0x81, 0xC0, 0x07, 0x85, 0x10, 0x81,
          0xD0, 0x10, 0x22},
         0x111,
         0},
        {"mov sp,a without the frame set-up", {0x74, 0x40, 0xF5, 0x81, 0x00}, 0x104, std::nullopt},
        {"pop into sp", {0xD0, 0x81, 0x00}, 0x102, std::nullopt},
        {"after the return", {0x22, 0x00}, 0x101, std::nullopt},
        {"more popped than pushed", {0xD0, 0xE0, 0x00}, 0x102, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        const auto pushed = PushedBytes(FunctionAtEntry(c.bytes), kEntry, c.wPc);
        ASSERT_EQ(pushed.has_value(), c.pushed.has_value());
        if (pushed) {
            EXPECT_EQ(pushed->size(), *c.pushed);
        }
    }
}

TEST(Code8051, AStraightStretchEndsAtTheFirstInstructionThatMayTransferControl) {
    const struct {
        const char* szName;
        std::vector<uint8_t> bytes;
        uint16_t wLimit;
        uint16_t wEnd;
        int32_t nSpChange;
    } kCases[] = {
        {"moves up to the limit", {0x74, 0x01, 0xF5, 0x30, 0x04, 0x00}, 0x105, 0x105, 0},
        {"pushes and pops counted", {0xC0, 0xE0, 0xC0, 0xF0, 0xD0, 0xF0, 0x00}, 0x106, 0x106, 1},
        {"a conditional branch", {0x74, 0x01, 0x60, 0x02, 0x00}, 0x110, 0x102, 0},
        {"djnz rn", {0x04, 0xD8, 0xFD, 0x00}, 0x110, 0x101, 0},
        {"a call into a function with lines", {0x12, 0x02, 0x00, 0x00}, 0x110, 0x100, 0},
        {"calls run over", {0x12, 0x03, 0x00, 0x11, 0x00, 0x04, 0x22}, 0x110, 0x106, 0},
        {"a return", {0x04, 0x22}, 0x110, 0x101, 0},
        {"jmp @a+dptr", {0x04, 0x04, 0x73}, 0x110, 0x102, 0},
        {"a write of SP", {0x74, 0x01, 0x75, 0x81, 0x40}, 0x110, 0x102, 0},
        {"the frame set-up", {0xE5, 0x81, 0x24, 0x04, 0xF5, 0x81, 0x00}, 0x106, 0x106, 4},
        {"an instruction across the limit", {0x74, 0x01, 0x90, 0x12, 0x34}, 0x103, 0x102, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        // The function at 0x200 has lines (step goes into it); others are run over.
        const auto stretch = StraightFrom(FunctionAtEntry(c.bytes), kEntry, c.wLimit,
                                          [](uint16_t wCallee) { return wCallee != 0x200; });
        EXPECT_EQ(stretch.wEnd, c.wEnd);
        EXPECT_EQ(stretch.nSpChange, c.nSpChange);
    }
}

// Where a register a function saved before a call is: the pushes at the return address.
TEST(Code8051, PushedBytesTellWhatEachByteWasPushedFrom) {
    // push _bp; mov a,sp; mov _bp,a; add a,#2; mov sp,a; push ar7; push ar6; lcall; nop
    const CodeImage code = FunctionAtEntry({0xC0, 0x10, 0xE5, 0x81, 0xF5, 0x10, 0x24, 0x02, 0xF5,
                                            0x81, 0xC0, 0x07, 0xC0, 0x06, 0x12, 0x03, 0x00, 0x00});
    const auto pushed = PushedBytes(code, kEntry, 0x111);
    ASSERT_TRUE(pushed.has_value());
    const int16_t kUnknown = zorn::sourcedebug::kUnknownByte;
    EXPECT_EQ(*pushed, (std::vector<int16_t>{0x10, kUnknown, kUnknown, 0x07, 0x06}));
}

} // namespace
