#pragma once
// Shared output conventions of the `zorn` commands: errors go to stderr as "zorn: error: ..."
// and make the command exit with 1.

#include <string>

namespace zorn::cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints the error and returns kExitFailure, so commands can `return fail(...)`.
int fail(const std::string& message);
// The message of the last fail() (for front ends that show errors elsewhere than on stderr).
std::string LastFailure();

// "no emulator found", with the reason when a device was there but could not be opened.
std::string NoEmulatorMessage();

// Four upper-case hexadecimal digits.
std::string Hex4(unsigned nValue);
// Flushes standard output; when anything written to it was lost, says so and turns `nExit` into
// kExitFailure.
int FinishOutput(int nExit);

} // namespace zorn::cli
