#pragma once
// Decodes one command block as the emulator firmware does and carries it out on the state.

#include "EmulatorState.hpp"
#include "EmulatorTypes.hpp"

namespace zorn::sim {

EmuReply DecodeCommand(EmulatorState& state, const EmuRequest& request);

} // namespace zorn::sim
