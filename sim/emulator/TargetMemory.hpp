#pragma once
// The target's memory spaces as the memory commands address them.

#include "EmulatorState.hpp"

namespace zorn::sim {

// Both return 0, or the additional sense code for a range the space does not have. Data and
// idata cover 0x00-0xFF (data at 0x80 and above reaches the SFRs, as direct addressing does);
// SFRs 0x80-0xFF; code 64 KB, reading as erased (0x00) beyond the flash and refusing writes there;
// xdata 64 KB, of which only the windows hold memory.
uint8_t ReadTargetMemory(EmulatorState& state, uint8_t nSpace, uint32_t dwAddress, uint8_t* pOut,
                         uint32_t nCount);
uint8_t WriteTargetMemory(EmulatorState& state, uint8_t nSpace, uint32_t dwAddress,
                          const uint8_t* pData, uint32_t nCount);

} // namespace zorn::sim
