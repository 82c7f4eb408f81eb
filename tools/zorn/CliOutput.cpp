#include "CliOutput.hpp"

#include "SystemError.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace zorn::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "zorn: error: %s\n", message.c_str());
    return kExitFailure;
}

int FinishOutput(int nExit) {
    std::cout.flush();
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && !std::cout.fail()) {
        return nExit;
    }
    const int nError = errno;
    fail("cannot write the output" +
         (nError ? ": " + SystemErrorText(LastFileError()) : std::string()));
    return kExitFailure;
}

} // namespace zorn::cli
