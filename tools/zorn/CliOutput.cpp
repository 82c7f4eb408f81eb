#include "CliOutput.hpp"

#include "DeviceSource.hpp"
#include "SystemError.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace zorn::cli {

namespace {
std::mutex g_lastFailureLock;
std::string g_szLastFailure;
} // namespace

int fail(const std::string& message) {
    std::fprintf(stderr, "zorn: error: %s\n", message.c_str());
    std::lock_guard lock(g_lastFailureLock);
    g_szLastFailure = message;
    return kExitFailure;
}

std::string LastFailure() {
    std::lock_guard lock(g_lastFailureLock);
    return g_szLastFailure;
}

std::string NoEmulatorMessage() {
    const std::string szProblem = usb::CurrentDeviceSource()->Backend()->AccessProblem();
    return szProblem.empty() ? "no emulator found (try --sim for the virtual emulator)"
                             : "no emulator found: " + szProblem;
}

std::string Hex4(unsigned nValue) {
    char szText[8];
    std::snprintf(szText, sizeof szText, "%04X", nValue & 0xFFFF);
    return szText;
}

int FinishOutput(int nExit) {
    errno = 0;
    std::cout.flush();
    const bool bFlushed = std::fflush(stdout) == 0;
    const int nError = errno;
    if (bFlushed && !std::ferror(stdout) && !std::cout.fail()) {
        return nExit;
    }
    fail("cannot write the output" +
         (nError ? ": " + SystemErrorText(LastFileError()) : std::string()));
    return kExitFailure;
}

} // namespace zorn::cli
