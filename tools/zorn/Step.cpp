// zorn step [N]: N single instructions through the debugger core; prints where the target is.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Options {
    uint32_t nCount = 1;
    bool bJson = false;
};

int run(const Options& options) {
    using namespace zorn::cli;
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    zorn::debugger::DriverContext& driver = session.Driver();
    // A nonzero result from GoStep and a lost link are both treated as failure, and the text the
    // session collected meanwhile is appended to the message.
    if (driver.GoStep(2, options.nCount, nullptr) != 0 || driver.bLinkLost) {
        return fail("stepping failed: " + session.TakeOutput());
    }
    // Only the low 16 bits of PC are shown, so a register value of 0x12345 prints as pc=0x2345.
    const unsigned nPc = driver.WorkingRegisters().PC & 0xFFFF;
    if (options.bJson) {
        const Json json = {{"steps", options.nCount}, {"pc", nPc}};
        PrintJson(json);
    } else {
        std::printf("pc=0x%04X\n", nPc);
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pOptions = std::make_shared<Options>();
    CLI::App* pCommand =
        app.add_subcommand("step", "Execute N instructions (default 1) and show the PC");
    // The range check turns a count of 0 into a parse error before any session is opened.
    pCommand->add_option("count", pOptions->nCount, "Number of instructions")
        ->check(CLI::Range(1u, 1000000u));
    pCommand->add_flag("--json", pOptions->bJson, "Print {steps, pc} as JSON");
    // The callback only stores the work in `action`; main runs it after the whole command line has
    // parsed.
    pCommand->callback([pOptions, &action] { action = [pOptions] { return run(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"step", setup};

} // namespace
