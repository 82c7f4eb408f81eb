#pragma once
// Shared output conventions of the `zorn` commands: errors go to stderr as "zorn: error: ..."
// and make the command exit with 1.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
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

// The layout version of the --json documents, their first member "schema". It goes up when a
// member changes its meaning or goes away; new members leave it as it is.
constexpr int kJsonSchema = 1;

// The command line asked for JSON (main sets this before running the command).
void SetJsonRequested(bool bJson);
bool JsonRequested();

// How much a command says besides its result: -q keeps only results, warnings and errors; -v
// adds the driver's debug texts.
enum class Verbosity : uint8_t { Quiet, Normal, Verbose };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// The driver's texts that only report progress or success ("*** Successful: 1"), which -q drops;
// errors and warnings are never chatter.
bool IsDriverChatter(const char* szText);

// {"ok": false, "error": ...} on stdout when JSON was asked for and none was printed yet.
void PrintJsonFailure(const std::string& message);

// Prints one JSON document on stdout: "schema" first, and "ok": true unless the document says.
void PrintJson(const nlohmann::ordered_json& json);

// A command's document that may tell of its failure: "ok" is whether szError is empty, and a
// failure's text goes in "error". The caller still returns fail(szError).
void PrintJsonDocument(nlohmann::ordered_json json, const std::string& szError);

// A command that writes its own JSON lines (a stream, not one document) says so here.
void NoteJsonPrinted();

// A command's result: the document with --json, else the text and a line end (nothing for "").
void PrintResult(const nlohmann::ordered_json& json, const std::string& szText);

// With --json, a command that printed no document yet ends with the one its exit code gives:
// {"ok": true} or the last failure.
void PrintJsonOutcome(int nExit);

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
