#include "AtomicFile.hpp"

#include "Paths.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

bool renameOver(const std::string& szFrom, const char* szTo, int& nError) {
#ifdef _WIN32
    if (MoveFileExA(szFrom.c_str(), szTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    nError = static_cast<int>(GetLastError());
    return false;
#else
    if (std::rename(szFrom.c_str(), szTo) == 0) {
        return true;
    }
    nError = errno;
    return false;
#endif
}

} // namespace

bool WriteFileReplacing(const char* szPath, const void* pData, size_t nSize, int* pnError) {
    int nError = 0;
    auto failed = [&](int nCode) {
        if (pnError) {
            *pnError = nCode;
        }
        return false;
    };
    if (!szPath || !*szPath) {
        return failed(EINVAL);
    }
    if (PathExists(szPath)) {
        // Opening for update neither truncates nor creates: it only proves the file is writable.
        std::FILE* pExisting = std::fopen(szPath, "r+b");
        if (!pExisting) {
            return failed(errno);
        }
        std::fclose(pExisting);
    }
    const std::string szTemp = std::string(szPath) + ".tmp" + std::to_string(processId());
    std::FILE* pFile = std::fopen(szTemp.c_str(), "wb");
    if (!pFile) {
        return failed(errno);
    }
    const bool bWritten = (nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize);
    nError = errno;
    const bool bClosed = std::fclose(pFile) == 0;
    if (!bClosed && bWritten) {
        nError = errno;
    }
    if (!bWritten || !bClosed || !renameOver(szTemp, szPath, nError)) {
        std::remove(szTemp.c_str());
        return failed(nError);
    }
    return true;
}
