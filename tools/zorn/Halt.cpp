// zorn halt: stops the target.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"

#include <cstdio>
#include <string>

namespace {

// A target left running by an earlier command is not this process's run, so the core's stop
// (which only halts its own run) does not apply; the halt command goes straight out.
int halt() {
    using namespace zorn::cli;
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    if (const int32_t nResult = session.Driver().Comm().HaltTarget()) {
        return fail("the emulator refused the halt (result " + std::to_string(nResult) + ")");
    }
    PrintResult({{"halted", true}}, "halted");
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    app.add_subcommand("halt", "Stop the target")->callback([&action] { action = halt; });
}

const zorn::cli::CommandRegistration registration{"halt", setup};

} // namespace
