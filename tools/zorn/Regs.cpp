// zorn regs [--set NAME=VALUE...]: the core registers as the debugger's register window shows
// them; --set changes them through the same window.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"
#include "RegisterText.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Options {
    std::vector<std::string> sets;
    bool bJson = false;
};

// The register window item of that name ("pc" is the item "PC  $").
zorn::agdi::RegisterItem* findItem(zorn::debugger::RegisterView& view, const std::string& szName) {
    for (uint32_t n = 0; n < zorn::debugger::RegisterView::kItems; ++n) {
        zorn::agdi::RegisterItem& item = view.Items()[n];
        if (item.szName[0] != '\0' && szName == item.szName) {
            return &item;
        }
    }
    return nullptr;
}

// The largest value an item holds: the PSW fields are their bit widths (rs two bits, the flags
// one), dptr 16 bits, every other register a byte.
uint32_t fieldMaximum(const std::string& szName) {
    if (szName == "dptr") {
        return 0xFFFF;
    }
    if (szName == "rs") {
        return 3;
    }
    for (const char* szFlag : {"f1", "ov", "f0", "ac", "cy"}) {
        if (szName == szFlag) {
            return 1;
        }
    }
    return 0xFF;
}

struct RegisterSet {
    std::string szName;
    zorn::agdi::RegisterItem* pItem = nullptr;
    uint32_t dwValue = 0;
};

// Checks one NAME=VALUE against the register window: "" and the set, or what is wrong with it.
std::string parseSet(zorn::debugger::RegisterView& view, const std::string& szSet,
                     RegisterSet& set) {
    const size_t nEquals = szSet.find('=');
    set.szName = szSet.substr(0, nEquals);
    if (nEquals == std::string::npos) {
        return "--set wants NAME=VALUE, not \"" + szSet + "\"";
    }
    if (set.szName == "pc") {
        return "the program counter cannot be written through the emulator";
    }
    if (set.szName == "p") {
        return "p is read-only: the core computes the parity flag from A";
    }
    set.pItem = findItem(view, set.szName);
    if (!set.pItem) {
        return "unknown register \"" + set.szName +
               "\" (r0-r7, a, b, sp, dptr, psw, p, f1, ov, rs, f0, ac, cy)";
    }
    const uint32_t dwMax = fieldMaximum(set.szName);
    if (!zorn::cli::ParseNumber(szSet.substr(nEquals + 1), dwMax, set.dwValue)) {
        return "\"" + szSet.substr(nEquals + 1) + "\" is not a value for " + set.szName +
               " (0 to " + std::to_string(dwMax) + ")";
    }
    return "";
}

int run(const Options& options) {
    using namespace zorn::cli;
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    zorn::debugger::DriverContext& driver = session.Driver();
    // Every value is checked before the first is written: a bad one leaves the target as it was.
    std::vector<RegisterSet> sets(options.sets.size());
    for (size_t n = 0; n < sets.size(); ++n) {
        if (const std::string szProblem = parseSet(driver.View(), options.sets[n], sets[n]);
            !szProblem.empty()) {
            return fail(szProblem);
        }
    }
    // Each set reads the registers it changes from the target itself.
    for (RegisterSet& set : sets) {
        if (!driver.ViewSet(set.pItem, &set.dwValue)) {
            return fail("setting " + set.szName + " failed: " + session.TakeOutput());
        }
    }
    if (driver.AllReg(1, nullptr) != 0) {
        return fail("reading the registers failed: " + session.TakeOutput());
    }
    const zorn::protocol::RegisterImage& regs = driver.WorkingRegisters();
    if (options.bJson) {
        const Json json = {{"pc", unsigned(regs.PC & 0xFFFF)}, {"regs", RegistersJson(regs)}};
        PrintJson(json);
    } else {
        PrintRegisters(regs);
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pOptions = std::make_shared<Options>();
    CLI::App* pCommand = app.add_subcommand(
        "regs", "Show the core registers (R0-R7 of the bank PSW selects), optionally set some");
    pCommand->add_option("--set", pOptions->sets,
                         "NAME=VALUE: r0-r7, a, b, sp, dptr, psw or a PSW field (f1, ov, rs 0-3, "
                         "f0, ac, cy; p is read-only); may be repeated");
    pCommand->add_flag("--json", pOptions->bJson, "Print {pc, regs} as JSON");
    pCommand->callback([pOptions, &action] { action = [pOptions] { return run(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"regs", setup};

} // namespace
