#include "Code8051.hpp"

#include <map>

namespace zorn::sourcedebug {

namespace {

constexpr uint8_t kSfrSp = 0x81;

// Lengths of the 8051's 256 opcodes, a row of 16 per high nibble.
constexpr uint8_t kLengths[256] = {
    1, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x
    3, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 1x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 2x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 3x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 4x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 5x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 6x
    2, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 7x
    2, 2, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 8x
    3, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 9x
    2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // Ax
    2, 2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, // Bx
    2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Cx
    2, 2, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, // Dx
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Ex
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Fx
};

uint16_t Word(const CodeImage& code, uint32_t dwAddress) {
    return uint16_t(code.At(dwAddress) << 8 | code.At(dwAddress + 1));
}

uint16_t Relative(uint32_t dwNext, uint8_t nOffset) {
    return uint16_t(dwNext + int8_t(nOffset));
}

// Where control may go after the instruction at `wAddress` (calls fall through; returns and
// computed jumps go nowhere the walk can follow).
std::vector<uint16_t> Successors(const CodeImage& code, uint16_t wAddress) {
    const uint8_t nOp = code.At(wAddress);
    const uint32_t dwNext = wAddress + InstructionLength(nOp);
    if ((nOp & 0x1F) == 0x01) { // ajmp
        return {uint16_t((dwNext & 0xF800) | (nOp & 0xE0) << 3 | code.At(wAddress + 1))};
    }
    switch (nOp) {
    case 0x02: // ljmp
        return {Word(code, wAddress + 1)};
    case 0x80: // sjmp
        return {Relative(dwNext, code.At(wAddress + 1))};
    case 0x22: // ret
    case 0x32: // reti
    case 0x73: // jmp @a+dptr
        return {};
    case 0x40:
    case 0x50:
    case 0x60:
    case 0x70: // jc, jnc, jz, jnz
        return {uint16_t(dwNext), Relative(dwNext, code.At(wAddress + 1))};
    case 0x10:
    case 0x20:
    case 0x30:
    case 0xB4:
    case 0xB5:
    case 0xD5: // jbc, jb, jnb, cjne, djnz d
        return {uint16_t(dwNext), Relative(dwNext, code.At(wAddress + 2))};
    default:
        break;
    }
    if (nOp >= 0xB6 && nOp <= 0xBF) { // cjne @ri / rn
        return {uint16_t(dwNext), Relative(dwNext, code.At(wAddress + 2))};
    }
    if (nOp >= 0xD8 && nOp <= 0xDF) { // djnz rn
        return {uint16_t(dwNext), Relative(dwNext, code.At(wAddress + 1))};
    }
    return {uint16_t(dwNext)};
}

// What the "mov sp,a" at `wAddress` adds to SP when it ends sdcc's frame set-up: "mov a,sp;
// add a,#n; mov sp,a", where functions with a frame pointer store A in it on the way
// ("mov _bp,a").
std::optional<int32_t> FrameSetUp(const CodeImage& code, uint16_t wAddress) {
    uint32_t dwAt = wAddress;
    const auto skipStoresOfA = [&] {
        while (dwAt >= 2 && code.At(dwAt - 2) == 0xF5 && code.At(dwAt - 1) != kSfrSp) {
            dwAt -= 2;
        }
    };
    skipStoresOfA();
    if (dwAt < 2 || code.At(dwAt - 2) != 0x24) {
        return std::nullopt;
    }
    const int32_t nAdded = int8_t(code.At(dwAt - 1));
    dwAt -= 2;
    skipStoresOfA();
    if (dwAt < 2 || code.At(dwAt - 2) != 0xE5 || code.At(dwAt - 1) != kSfrSp) {
        return std::nullopt;
    }
    return nAdded;
}

// The change of SP the instruction makes; empty for one the walk cannot follow.
std::optional<int32_t> StackChange(const CodeImage& code, uint16_t wAddress) {
    const uint8_t nOp = code.At(wAddress);
    const uint8_t nArg = code.At(wAddress + 1);
    switch (nOp) {
    case 0xC0: // push
        return 1;
    case 0xD0: // pop
        return nArg == kSfrSp ? std::nullopt : std::optional<int32_t>(-1);
    case 0x05: // inc sp
        return nArg == kSfrSp ? 1 : 0;
    case 0x15: // dec sp
        return nArg == kSfrSp ? -1 : 0;
    case 0xF5: // mov dir,a
        return nArg == kSfrSp ? FrameSetUp(code, wAddress) : 0;
    case 0x75:
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
    case 0xC5:
    case 0xD5:
    case 0x42:
    case 0x43:
    case 0x52:
    case 0x53:
    case 0x62:
    case 0x63: {
        // Direct writes: the destination is the first operand, except mov dir,dir's second.
        const uint8_t nDest = nOp == 0x85 ? code.At(wAddress + 2) : nArg;
        return nDest == kSfrSp ? std::nullopt : std::optional<int32_t>(0);
    }
    default:
        return 0;
    }
}

} // namespace

CodeImage::CodeImage(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
    m_bytes.resize(0x10000, 0xFF);
}

uint32_t InstructionLength(uint8_t nOpcode) {
    return kLengths[nOpcode];
}

bool IsCall(uint8_t nOpcode) {
    return nOpcode == 0x12 || (nOpcode & 0x1F) == 0x11;
}

bool IsReturn(uint8_t nOpcode) {
    return nOpcode == 0x22 || nOpcode == 0x32;
}

uint16_t CallTarget(const CodeImage& code, uint16_t wAddress) {
    const uint8_t nOp = code.At(wAddress);
    if (nOp == 0x12) {
        return Word(code, wAddress + 1);
    }
    return uint16_t(((wAddress + 2) & 0xF800) | (nOp & 0xE0) << 3 | code.At(wAddress + 1));
}

bool IsJumpToSelf(const CodeImage& code, uint16_t wAddress) {
    return code.At(wAddress) == 0x80 && code.At(wAddress + 1) == 0xFE;
}

StraightStretch StraightFrom(const CodeImage& code, uint16_t wFrom, uint16_t wLimit,
                             const std::function<bool(uint16_t wCallee)>& runsOver) {
    StraightStretch stretch{wFrom, 0};
    for (;;) {
        const uint16_t wAddress = stretch.wEnd;
        const uint8_t nOp = code.At(wAddress);
        const uint32_t dwNext = wAddress + InstructionLength(nOp);
        const std::vector<uint16_t> next = Successors(code, wAddress);
        const std::optional<int32_t> change = StackChange(code, wAddress);
        if (dwNext > wLimit || (IsCall(nOp) && !runsOver(CallTarget(code, wAddress))) || !change ||
            next.size() != 1 || next[0] != dwNext) {
            return stretch;
        }
        stretch.wEnd = uint16_t(dwNext);
        stretch.nSpChange += *change;
    }
}

std::optional<std::vector<int16_t>> PushedBytes(const CodeImage& code, uint16_t wEntry,
                                                uint16_t wPc) {
    // A walk over the function's paths with what is pushed at each address; the first path to
    // reach an address settles it (sdcc's code keeps the stack equal on joining paths).
    // Functions with a frame pointer push it first and end with "mov sp,_bp", which takes SP
    // back to just above it.
    const bool bFramePointer = code.At(wEntry) == 0xC0;
    const uint8_t nFramePointer = code.At(wEntry + 1);
    std::map<uint16_t, std::vector<int16_t>> pushed{{wEntry, {}}};
    std::vector<uint16_t> pending{wEntry};
    while (!pending.empty() && pushed.size() < 8192) {
        const uint16_t wAddress = pending.back();
        pending.pop_back();
        if (wAddress == wPc) {
            continue;
        }
        std::vector<int16_t> stack = pushed[wAddress];
        const uint8_t nOp = code.At(wAddress);
        const std::optional<int32_t> change = StackChange(code, wAddress);
        if (nOp == 0x85 && code.At(wAddress + 2) == kSfrSp && bFramePointer &&
            code.At(wAddress + 1) == nFramePointer && !stack.empty()) {
            stack.resize(1);
        } else if (nOp == 0xC0) {
            stack.push_back(code.At(wAddress + 1));
        } else if (!change || int32_t(stack.size()) + *change < 0) {
            continue; // paths past an SP change the walk cannot follow are not taken
        } else {
            stack.resize(size_t(int32_t(stack.size()) + *change), kUnknownByte);
        }
        for (uint16_t wNext : Successors(code, wAddress)) {
            if (pushed.emplace(wNext, stack).second) {
                pending.push_back(wNext);
            }
        }
    }
    const auto found = pushed.find(wPc);
    if (found == pushed.end()) {
        return std::nullopt;
    }
    return found->second;
}

uint8_t InitialStackBase(const CodeImage& code) {
    // The reset vector jumps to the startup code, which sets SP early on.
    uint16_t wAddress = code.At(0) == 0x02 ? Word(code, 1) : 0;
    for (int n = 0; n < 16; ++n) {
        const uint8_t nOp = code.At(wAddress);
        if (nOp == 0x75 && code.At(wAddress + 1) == kSfrSp) {
            return uint8_t(code.At(wAddress + 2) + 1);
        }
        wAddress = uint16_t(wAddress + InstructionLength(nOp));
    }
    return 0x08;
}

} // namespace zorn::sourcedebug
