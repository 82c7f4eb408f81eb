#pragma once
// The virtual emulator the `zorn sim` commands work on: the one installed for this run, or the
// one the environment and its state file describe.

#include "VirtualEmulator.hpp"

#include <memory>
#include <string>

namespace zorn::cli {

// Asks for the virtual emulator for the rest of the process, as ZORN_EMULATOR=sim does.
void RequestSimEmulator();

// nullptr with a message when its settings or state file cannot be used.
std::shared_ptr<sim::VirtualEmulator> OpenSimTarget(std::string& szError);

} // namespace zorn::cli
