#include "CommandRegistry.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorn::cli {

namespace {

struct Entry {
    const char* name;
    CommandSetup setup;
};

std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

} // namespace

CommandRegistration::CommandRegistration(const char* name, CommandSetup setup) {
    registry().push_back({name, setup});
}

void setupCommands(CLI::App& app, CommandAction& action) {
    std::vector<Entry> entries = registry();
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Entry& entry : entries) {
        entry.setup(app, action);
    }
}

CLI::App& commandGroup(CLI::App& app, const std::string& name, const std::string& description) {
    for (CLI::App* existing : app.get_subcommands({})) {
        if (existing->get_name() == name) {
            return *existing;
        }
    }
    CLI::App* group = app.add_subcommand(name, description);
    group->require_subcommand(1);
    return *group;
}

} // namespace zorn::cli
