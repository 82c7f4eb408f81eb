#pragma once
// A random sequence of driver calls, decoded from bytes, against the virtual emulator running
// runs.c: memory reads and writes over every prefix, length and boundary, register reads and
// writes, bank switches, step, go, go-until, breakpoints set, enabled, disabled and killed
// (also while the target runs, from µVision's thread), reset, stop from a second thread, and
// runs asked for from inside a breakpoint command's callback. After every call, every byte and
// register the driver returns must equal what the emulator's model holds.
//
// The libFuzzer target and the seeded run of the test suite both drive it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorn::driver_test {

// Runs the calls the bytes describe; "" when every invariant held, else the first that broke,
// with the calls that led to it.
std::string RunCoherenceProgram(const uint8_t* pData, size_t nSize);

} // namespace zorn::driver_test
