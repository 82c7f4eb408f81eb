#include "SystemError.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

int LastFileError() {
#ifdef _WIN32
    // The runtime keeps the Windows error behind its errno; a short write to a full disk is the
    // one failure it reports without one.
    if (_doserrno != 0) {
        return static_cast<int>(_doserrno);
    }
    return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_GEN_FAILURE;
#else
    return errno;
#endif
}

std::string SystemErrorText(int nError) {
    std::string szText;
#ifdef _WIN32
    char szBuffer[512] = {};
    const DWORD nLength =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(nError), 0, szBuffer, sizeof szBuffer, nullptr);
    szText.assign(szBuffer, nLength);
#else
    szText = std::strerror(nError);
#endif
    while (!szText.empty() && (szText.back() == '\n' || szText.back() == '\r' ||
                               szText.back() == ' ' || szText.back() == '.')) {
        szText.pop_back();
    }
    return szText.empty() ? "system error " + std::to_string(nError) : szText;
}
