#pragma once
// Runs the zorn program as a user does, with the virtual emulator's state in the test's own
// folder, and captures its exit code and output.

#include "../cli/ZornProcess.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorn::test {

class SimCli : public ::testing::Test {
protected:
    // Runs zorn with the emulator's state in the test's folder (or `env` instead).
    ZornRun Zorn(const std::string& args, const std::string& env = "") {
        const std::string settings = env.empty() ? "ZORN_SIM_STATE=" + temp.file("state.bin") : env;
        return RunZorn(temp, "env -u ZORN_EMULATOR -u ZORN_SIM_CHIP " + settings, args);
    }
    TempDir temp;
};

} // namespace zorn::test
