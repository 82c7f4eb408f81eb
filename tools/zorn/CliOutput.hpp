#pragma once
// Shared output conventions of the `zorn` commands: errors go to stderr as "zorn: error: ..."
// and make the command exit with 1.

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace zorn::cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints the error and returns kExitFailure, so commands can `return fail(...)`. With --json on
// the command line, a command that printed no JSON yet also prints {"ok": false, "error": ...}
// on stdout, so scripts always find a document there.
int fail(const std::string& message);
// The message of the last fail() (for front ends that show errors elsewhere than on stderr).
std::string LastFailure();

// The command line asked for JSON (main sets this before running the command).
void SetJsonRequested(bool bJson);

// {"ok": false, "error": ...} on stdout when JSON was asked for and none was printed yet.
void PrintJsonFailure(const std::string& message);

// Prints one JSON document on stdout.
void PrintJson(const nlohmann::ordered_json& json);

// "no emulator found", with the reason when a device was there but could not be opened.
std::string NoEmulatorMessage();

// Why the configuration document at szFile could not be read, in one line naming the file.
std::string ConfigReadFailure(const std::string& szFile);

// Why no USB emulator can be seen at all, or "": on Linux, a kernel without the sg driver.
std::string DriverProblem();

// Four upper-case hexadecimal digits.
std::string Hex4(unsigned nValue);
// Flushes standard output; when anything written to it was lost, says so and turns `nExit` into
// kExitFailure.
int FinishOutput(int nExit);

} // namespace zorn::cli
