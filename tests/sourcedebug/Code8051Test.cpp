// The walk over a function's code that finds how many bytes it has pushed at a PC: branches are
// followed both ways, everything else falls through, and an SP change it cannot follow ends it.

#include "Code8051.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using zorn::sourcedebug::CodeImage;
using zorn::sourcedebug::PushedBytes;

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
        {"pop into sp", {0xD0, 0x81, 0x00}, 0x102, std::nullopt},
        {"after the return", {0x22, 0x00}, 0x101, std::nullopt},
        {"more popped than pushed", {0xD0, 0xE0, 0x00}, 0x102, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(PushedBytes(FunctionAtEntry(c.bytes), kEntry, c.wPc), c.pushed);
    }
}

} // namespace
