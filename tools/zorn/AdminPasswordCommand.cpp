// zorn admin-password: sets the administrator password of the option dialogs. The password is read
// from standard input (never from the command line, where other users could see it) and only its
// salted digest is stored, in conf/zorn.ini of the host folder.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"

#include "ProjectHooks.hpp"
#include "RegisterConfig.hpp"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int run() {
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
        "[Administrator] of conf/zorn.ini in the host folder (ZORN_HOST_DIR, else the program's "
        "folder)");
    command->callback([&action] { action = [] { return run(); }; });
}

const zorn::cli::CommandRegistration registration{"admin-password", setup};

} // namespace
