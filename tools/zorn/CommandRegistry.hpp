#pragma once
// Each `zorn` command lives in its own source file and registers itself here with a static
// `CommandRegistration`; main() builds the CLI from the registered commands, sorted by name.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace zorn::cli {

// What the chosen command does once the command line is parsed; its result is the exit code.
using CommandAction = std::function<int()>;

// Adds one command (or more) to the application. The command's parse callback stores the work
// to do in `action`.
using CommandSetup = void (*)(CLI::App& app, CommandAction& action);

struct CommandRegistration {
    CommandRegistration(const char* name, CommandSetup setup);
};

// Builds the application with every registered command.
void setupCommands(CLI::App& app, CommandAction& action);

// Prints a malformed command line's error as "zorn: error: ...", with the command nearest to a
// word that is not one ("did you mean 'flash'?") and where to find help.
void ReportUsageError(const CLI::App& app, const std::string& szMessage, int argc,
                      const char* const* argv);

// Returns the subcommand `name` of `app`, creating it as a group that requires one of its own
// subcommands when it does not exist yet (for nested commands such as `zorn sim exec`).
CLI::App& commandGroup(CLI::App& app, const std::string& name, const std::string& description);

} // namespace zorn::cli
