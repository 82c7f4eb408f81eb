#pragma once
// Runs the zorn program as a user does, with the virtual emulator's state in the test's own
// folder, and captures its exit code and output.

#include "../unit/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace zorn::test {

struct ZornRun {
    int nExit = -1;
    std::string out;
    std::string err;
};

class SimCli : public ::testing::Test {
protected:
    // Runs zorn with the emulator's state in the test's folder (or `env` instead).
    ZornRun Zorn(const std::string& args, const std::string& env = "") {
        const std::string out = temp.file("stdout.txt");
        const std::string err = temp.file("stderr.txt");
        const std::string settings = env.empty() ? "ZORN_SIM_STATE=" + temp.file("state.bin") : env;
        const std::string command = "env -u ZORN_EMULATOR -u ZORN_SIM_CHIP " + settings + " " +
                                    ZORN_BIN + " " + args + " >" + out + " 2>" + err +
                                    " </dev/null";
        const int nStatus = std::system(command.c_str());
        ZornRun run;
        run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        run.out = TempDir::read(out);
        run.err = TempDir::read(err);
        return run;
    }
    TempDir temp;
};

} // namespace zorn::test
