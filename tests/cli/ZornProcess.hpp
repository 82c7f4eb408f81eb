#pragma once
// Runs the zorn program as a user does (ZORN_BIN names it) and captures its exit code and
// output. The capture files live in the test's folder only while the program runs.

#include "../unit/support/TempDir.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace zorn::test {

struct ZornRun {
    int nExit = -1;
    std::string out;
    std::string err;
};

// `szPrefix` goes before the program on the shell line (variable settings, `env -u ...`).
// `szInput` is what the program reads on its standard input (a file, not a terminal).
inline ZornRun RunZorn(const TempDir& temp, const std::string& szPrefix, const std::string& args,
                       const std::string& szInput = "") {
    const std::string out = temp.file("stdout.txt");
    const std::string err = temp.file("stderr.txt");
    const std::string in = szInput.empty() ? "/dev/null" : temp.write("stdin.txt", szInput);
    // The user's own configuration and state stay out of the test, and its log in the test's
    // folder.
    const std::string szUser = "XDG_CONFIG_HOME=" + temp.file("xdg-config") +
                               " XDG_STATE_HOME=" + temp.file("xdg-state") + " ";
    const std::string command = szUser + szPrefix + " " + ZORN_BIN + " " + args + " >" + out +
                                " 2>" + err + " <" + in;
    const int nStatus = std::system(command.c_str());
    ZornRun run;
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    run.out = TempDir::read(out);
    run.err = TempDir::read(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    if (!szInput.empty()) {
        std::filesystem::remove(in);
    }
    return run;
}

} // namespace zorn::test
