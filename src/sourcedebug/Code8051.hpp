#pragma once
// What the source engine needs to know of 8051 instructions: their lengths, calls and returns,
// where control goes next, and how many bytes a function has pushed at a given address.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zorn::sourcedebug {

// The program's code memory as the HEX file gives it (0xFF where it gives nothing).
class CodeImage {
public:
    CodeImage() : m_bytes(0x10000, 0xFF) {}
    explicit CodeImage(std::vector<uint8_t> bytes);
    uint8_t At(uint32_t dwAddress) const { return m_bytes[dwAddress & 0xFFFF]; }

private:
    std::vector<uint8_t> m_bytes;
};

uint32_t InstructionLength(uint8_t nOpcode);
bool IsCall(uint8_t nOpcode);   // acall, lcall
bool IsReturn(uint8_t nOpcode); // ret, reti
// The target of the call at `wAddress`.
uint16_t CallTarget(const CodeImage& code, uint16_t wAddress);
// `sjmp $`: the program's idle end.
bool IsJumpToSelf(const CodeImage& code, uint16_t wAddress);

// Code that runs straight through from an address: no instruction in it can send control
// anywhere but to the next one (calls count as such when the caller says so: they come back to
// it), nor set SP in a way that cannot be foreseen from the code.
struct StraightStretch {
    uint16_t wEnd = 0;     // the first instruction that may (a jump, branch, other call, return,
                           // jmp @a+dptr, a write of SP), or the limit
    int32_t nSpChange = 0; // what the pushes and pops before `wEnd` do to SP
};
// The stretch from `wFrom` up to `wLimit` at most (wEnd == wFrom when the instruction at
// `wFrom` itself may transfer control); `runsOver(callee)` tells which calls it takes in.
StraightStretch StraightFrom(const CodeImage& code, uint16_t wFrom, uint16_t wLimit,
                             const std::function<bool(uint16_t wCallee)>& runsOver);

// The bytes a function starting at `wEntry` has pushed when it reaches `wPc` (return address
// not counted), lowest first: the direct address each was pushed from, or kUnknownByte (a
// frame's room made by moving SP). Found by following its code; empty when `wPc` cannot be
// reached from the entry or the stack pointer is changed in a way the walk does not follow.
constexpr int16_t kUnknownByte = -1;
std::optional<std::vector<int16_t>> PushedBytes(const CodeImage& code, uint16_t wEntry,
                                                uint16_t wPc);

// The stack's first byte as the startup code sets it (`mov sp,#n` then n + 1); 0x08 when the
// startup code does not show it.
uint8_t InitialStackBase(const CodeImage& code);

} // namespace zorn::sourcedebug
