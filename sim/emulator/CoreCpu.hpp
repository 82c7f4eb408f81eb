#pragma once
// The target as the emulator runs it: the 8051 core executing from the emulator's flash, with
// the chip's xdata (0x0000-0x0FFF and the system registers at 0x4000-0x40FF).

#include "TargetCpu.hpp"

namespace zorn::sim {

TargetCpuFactory CoreCpuFactory();

} // namespace zorn::sim
