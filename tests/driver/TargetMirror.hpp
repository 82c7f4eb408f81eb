#pragma once
// What the target holds, read from the virtual emulator's model past the driver, and what the
// driver serves of the same registers and memory: the two must agree whenever the driver says
// it has the target's state. Shared by the fault sweep and the coherence fuzzer.

#include "TargetSnapshot.hpp"
#include "UvHarness.hpp"

#include <string>

namespace zorn::driver_test {

// The first difference between what the driver serves and the target, or "" when they agree.
// Every read must succeed: call it only while the driver is connected and the target halted.
std::string CompareServed(UvSession& uv, const TargetSnapshot& target);

} // namespace zorn::driver_test
