// The call stack: sdcc's frames hold nothing but the return address above what the function
// has pushed, so each frame is found from the bytes its function has pushed at its PC (read
// from its code) and the return address above them.
//
// Where it can be wrong: a PC in code without line information (library routines) has no known
// entry, so the walk ends there; a function that changes SP in a way the code walk does not
// follow (computed jumps, unusual frame set-ups) gives an inexact frame and the walk ends; and
// registers of outer frames show what they hold now, which a callee may have changed.

#include "SourceEngineDetail.hpp"

namespace zorn::sourcedebug {

namespace {

constexpr uint32_t kMaxFrames = 64;

// The call instruction before a return address.
uint16_t CallSite(const CodeImage& code, uint16_t wReturn) {
    if (code.At(uint16_t(wReturn - 3)) == 0x12) {
        return uint16_t(wReturn - 3);
    }
    if ((code.At(uint16_t(wReturn - 2)) & 0x1F) == 0x11) {
        return uint16_t(wReturn - 2);
    }
    return uint16_t(wReturn - 1);
}

} // namespace

void SourceEngine::State::Unwind() {
    if (bFramesValid) {
        return;
    }
    frames.clear();
    CoreRegisters regs;
    if (!port.ReadRegisters(regs)) {
        return;
    }
    bFramesValid = true;
    // The whole stack in one read: from the startup's first byte up to SP.
    std::vector<uint8_t> stack;
    const uint8_t nBase = nStackBase;
    const bool bStack = regs.nSp + 1 > nBase &&
                        ReadBytes(MemorySpace::Idata, nBase, uint32_t(regs.nSp + 1 - nBase), stack);
    const auto stackByte = [&](uint32_t nAddress, uint8_t& nValue) {
        if (!bStack || nAddress < nBase || nAddress > regs.nSp) {
            return false;
        }
        nValue = stack[nAddress - nBase];
        return true;
    };
    uint16_t wPc = regs.wPc;    // where the frame's function is, for the walk of its code
    uint16_t wShown = regs.wPc; // where it is shown: a caller at its call
    uint32_t nSp = regs.nSp;
    for (uint32_t nLevel = 0; nLevel < kMaxFrames; ++nLevel) {
        FrameState state;
        state.frame.nLevel = nLevel;
        state.pFunction = FunctionAt(wPc);
        state.wPc = wShown;
        state.frame.wPc = wShown;
        state.frame.where = PositionAt(wShown);
        state.nSp = uint8_t(nSp);
        state.nBank = nLevel == 0 ? uint8_t((regs.nPsw >> 3) & 3)
                                  : uint8_t(state.pFunction ? state.pFunction->nBank : 0);
        state.frame.bInterrupt = state.pFunction && state.pFunction->bInterrupt;
        std::optional<std::vector<int16_t>> pushed;
        if (state.pFunction) {
            pushed = PushedBytes(code, state.pFunction->wEntry, wPc);
        }
        state.frame.bExact = pushed.has_value();
        if (!pushed || pushed->size() > nSp) {
            frames.push_back(state);
            return;
        }
        state.nEntrySp = uint8_t(nSp - pushed->size());
        state.pushed = std::move(*pushed);
        uint8_t nLow = 0, nHigh = 0;
        const bool bOutermost = state.pFunction->szName == "main";
        if (bOutermost || !stackByte(state.nEntrySp, nHigh) ||
            !stackByte(state.nEntrySp - 1u, nLow)) {
            frames.push_back(state);
            return;
        }
        state.bEntryKnown = true;
        state.wReturn = uint16_t(nHigh << 8 | nLow);
        frames.push_back(state);
        // An interrupt handler returns to the interrupted instruction itself; a function to
        // the instruction after its call, whose line is the call's.
        wPc = state.wReturn;
        wShown = state.frame.bInterrupt ? wPc : CallSite(code, wPc);
        nSp = state.nEntrySp - 2u;
    }
}

} // namespace zorn::sourcedebug
