#include "CliOutput.hpp"

#include "ConfigAccess.hpp"
#include "DeviceSource.hpp"
#include "SystemError.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace zorn::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "zorn: error: %s\n", message.c_str());
    return kExitFailure;
}

std::string NoEmulatorMessage() {
    const std::string szProblem = usb::CurrentDeviceSource()->Backend()->AccessProblem();
    return szProblem.empty() ? "no emulator found (try --sim for the virtual emulator)"
                             : "no emulator found: " + szProblem;
}

std::string ConfigReadFailure(const std::string& szFile) {
    // The document's text is the usual first line, then (when there is one) the file and the
    // system's reason.
    const std::string szError = GetLastConfigFileError().Str();
    const size_t nBreak = szError.find('\n');
    return nBreak != std::string::npos ? szError.substr(nBreak + 1)
                                       : "cannot read " + szFile + ": " + szError;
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
