#pragma once
// Running the target through the debugger core as the IDE's Go does, shared by `zorn run` and
// `zorn sim serial`.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace zorn::cli {

struct RunOptions {
    std::string szUntil;
    std::vector<std::string> breaks;
    double dTimeoutSeconds = 0; // 0: until a breakpoint or Ctrl-C
    bool bJson = false;
    bool bSerial = false;       // print the virtual target's serial output while it runs
    bool bSerialInput = false;  // and send standard input to its serial port
    bool bStopOnStderr = false; // the stop report goes to stderr (stdout carries the serial line)
};

// Checks a --timeout value: seconds from 0 (no limit) to a year.
CLI::Validator TimeoutSeconds();

// Runs until a breakpoint, the until address, the timeout or Ctrl-C and reports where it
// stopped; returns the exit code.
int RunTarget(const RunOptions& options);

} // namespace zorn::cli
