// zorn reset: resets the target through the debugger core, as the IDE's reset does.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"

#include <cstdio>
#include <string>

namespace {

// Opens the session and asks the driver's Init for a reset. Success is reported through
// PrintResult; a nonzero Init return fails with the driver's collected output.
int reset() {
    using namespace zorn::cli;
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    if (session.Driver().Init(zorn::debugger::kInitReset, nullptr) != 0) {
        return fail("reset failed: " + session.TakeOutput());
    }
    PrintResult({{"reset", true}}, "reset");
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    // The callback only records reset as the action to run once parsing has finished.
    app.add_subcommand("reset", "Reset the target through the emulator")->callback([&action] {
        action = reset;
    });
}

const zorn::cli::CommandRegistration registration{"reset", setup};

} // namespace
