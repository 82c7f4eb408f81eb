/*
 * Collects the commands that register themselves and builds the CLI from them, and explains
 * malformed command lines. Each static CommandRegistration adds its name and setup to a
 * function-local list. setupCommands sorts a copy of that list by name and calls each setup, so
 * the command order does not depend on the order in which files are initialised. ReportUsageError
 * follows argv down the subcommand tree and suggests the nearest name by edit distance.
 * commandGroup lets several files share one parent command.
 */
#include "CommandRegistry.hpp"

#include "CliOutput.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zorn::cli {

namespace {

struct Entry {
    const char* name;
    CommandSetup setup;
};

std::vector<Entry>& registry() {
    // Being a function-local static, the list exists before the first registration in any file
    // uses it.
    static std::vector<Entry> entries;
    return entries;
}

} // namespace

CommandRegistration::CommandRegistration(const char* name, CommandSetup setup) {
    registry().push_back({name, setup});
}

void setupCommands(CLI::App& app, CommandAction& action) {
    // Sorting a copy leaves the registry in registration order; strcmp sorts by byte value, so
    // upper-case names come before lower-case ones.
    std::vector<Entry> entries = registry();
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Entry& entry : entries) {
        entry.setup(app, action);
    }
}

namespace {

// A Levenshtein distance kept in one rolling row, where nDiagonal holds the previous row's value
// at j - 1; "flsh" against "flash" gives 1.
size_t editDistance(const std::string& szA, const std::string& szB) {
    std::vector<size_t> row(szB.size() + 1);
    for (size_t j = 0; j <= szB.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= szA.size(); ++i) {
        size_t nDiagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= szB.size(); ++j) {
            const size_t nAbove = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, nDiagonal + (szA[i - 1] == szB[j - 1] ? 0 : 1)});
            nDiagonal = nAbove;
        }
    }
    return row[szB.size()];
}

} // namespace

void ReportUsageError(const CLI::App& app, const std::string& szMessage, int argc,
                      const char* const* argv) {
    std::fprintf(stderr, "zorn: error: %s\n", szMessage.c_str());
    PrintJsonFailure(szMessage);
    // The words before the first option choose the command; the first that is not one of the
    // commands at its level is the one to suggest for.
    const CLI::App* pLevel = &app;
    std::string szPath = "zorn";
    // The walk stops at the first word that starts with '-', since options end the command words.
    for (int n = 1; n < argc && argv[n][0] != '-'; ++n) {
        const std::vector<const CLI::App*> commands = pLevel->get_subcommands({});
        if (commands.empty()) {
            break;
        }
        const CLI::App* pNext = nullptr;
        const CLI::App* pNearest = nullptr;
        size_t nBest = 3; // more edits than two suggest nothing
        for (const CLI::App* pCommand : commands) {
            if (pCommand->get_name() == argv[n]) {
                pNext = pCommand;
            } else if (const size_t nDistance = editDistance(argv[n], pCommand->get_name());
                       nDistance < nBest) {
                // The strict < keeps the first command found among equally near names.
                nBest = nDistance;
                pNearest = pCommand;
            }
        }
        if (!pNext) {
            if (pNearest) {
                std::fprintf(stderr, "zorn: did you mean '%s %s'?\n", szPath.c_str(),
                             pNearest->get_name().c_str());
            }
            // An unknown word ends the walk, so the help hint names the deepest command that was
            // recognised.
            break;
        }
        pLevel = pNext;
        szPath += " " + pNext->get_name();
    }
    std::fprintf(stderr, "Run '%s --help' for more information.\n", szPath.c_str());
}

CLI::App& commandGroup(CLI::App& app, const std::string& name, const std::string& description) {
    // An existing group of that name is reused, so a second file adding a command to it does not
    // create a duplicate.
    for (CLI::App* existing : app.get_subcommands({})) {
        if (existing->get_name() == name) {
            return *existing;
        }
    }
    CLI::App* group = app.add_subcommand(name, description);
    // Only a newly created group gets the rule that one of its own subcommands must be given.
    group->require_subcommand(1);
    return *group;
}

} // namespace zorn::cli
