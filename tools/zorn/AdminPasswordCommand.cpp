// zorn admin-password: sets the administrator password of the option dialogs. The password is
// typed at a prompt without echo (twice), or read from standard input when that is no terminal;
// never from the command line, where other users could see it. Only its salted, slowly derived
// digest is stored, in the zorn.ini in use (a shared one is copied to the user's folder first).

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "ConfigLookup.hpp"
#include "Json.hpp"
#include "SecretInput.hpp"

#include "ProjectHooks.hpp"
#include "RegisterConfig.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

int run(const std::string& szConfDir) {
    zorn::cli::ConfigLookup config = zorn::cli::LookUpConfig(szConfDir);
    if (config.config.szPath.empty()) {
        return zorn::cli::fail(zorn::cli::ConfigProblem(config, zorn::cli::ConfigNeed::ToolConfig));
    }
    if (const std::string szProblem = zorn::cli::MakeConfigPersonal(config); !szProblem.empty()) {
        return zorn::cli::fail(szProblem);
    }
    zorn::cli::ApplyConfig(config);
    const std::optional<std::string> szPassword =
        zorn::cli::ReadSecretLine("new administrator password: ");
    if (!szPassword) {
        return zorn::cli::fail("no password on standard input");
    }
    if (zorn::cli::InputIsTerminal() &&
        zorn::cli::ReadSecretLine("the same again: ") != szPassword) {
        return zorn::cli::fail("the two passwords differ; nothing changed");
    }
    if (const std::string szProblem = zorn::debugger::StoreAdminPassword(*szPassword);
        !szProblem.empty()) {
        return zorn::cli::fail(szProblem);
    }
    zorn::cli::PrintResult({{"file", zorn::debugger::ProjectTemplatePath()}},
                           "administrator password changed in " +
                               zorn::debugger::ProjectTemplatePath());
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    CLI::App* command = app.add_subcommand(
        "admin-password",
        "Set the administrator password of the option dialogs (until set, the default one): asks "
        "for the new password (1 to 15 characters, compared without regard to case) twice "
        "without echo, or reads it from the first line of standard input when that is no "
        "terminal, and stores it derived with PBKDF2-HMAC-SHA256 as PASSWORD in [Administrator] "
        "of the zorn.ini in use (see --conf; a system or installed one is first copied to the "
        "user's configuration folder)");
    auto szConfDir = std::make_shared<std::string>();
    command->add_option("--conf", *szConfDir, zorn::cli::kConfOptionHelp);
    command->callback([&action, szConfDir] { action = [szConfDir] { return run(*szConfDir); }; });
}

const zorn::cli::CommandRegistration registration{"admin-password", setup};

} // namespace
