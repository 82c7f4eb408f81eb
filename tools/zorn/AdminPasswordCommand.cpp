// zorn admin-password: sets the administrator password of the option dialogs. The password is read
// from standard input (never from the command line, where other users could see it) and only its
// salted digest is stored, in the zorn.ini in use (a shared one is copied to the user's folder
// first).

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "ConfigLookup.hpp"

#include "ProjectHooks.hpp"
#include "RegisterConfig.hpp"

#include <cstdio>
#include <iostream>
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
    std::string szPassword;
    std::getline(std::cin, szPassword);
    if (!szPassword.empty() && szPassword.back() == '\r') {
        szPassword.pop_back();
    }
    if (const std::string szProblem = zorn::debugger::StoreAdminPassword(szPassword);
        !szProblem.empty()) {
        return zorn::cli::fail(szProblem);
    }
    std::printf("administrator password changed in %s\n",
                zorn::debugger::ProjectTemplatePath().c_str());
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    CLI::App* command = app.add_subcommand(
        "admin-password",
        "Set the administrator password of the option dialogs (until set, the default one): reads "
        "the new password (1 to 15 characters, compared without regard to case) from the first "
        "line of standard input and stores its salted SHA-256 digest as PASSWORD in "
        "[Administrator] of the zorn.ini in use (see --conf; a system or installed one is first "
        "copied to the user's configuration folder)");
    auto szConfDir = std::make_shared<std::string>();
    command->add_option("--conf", *szConfDir, zorn::cli::kConfOptionHelp);
    command->callback([&action, szConfDir] { action = [szConfDir] { return run(*szConfDir); }; });
}

const zorn::cli::CommandRegistration registration{"admin-password", setup};

} // namespace
