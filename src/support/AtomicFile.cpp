#include "AtomicFile.hpp"

#include "Paths.hpp"
#include "SystemError.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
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

bool renameOver(const std::string& szFrom, const std::string& szTo, int& nError) {
#ifdef _WIN32
    if (MoveFileExA(szFrom.c_str(), szTo.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    nError = static_cast<int>(GetLastError());
    return false;
#else
    if (std::rename(szFrom.c_str(), szTo.c_str()) == 0) {
        return true;
    }
    nError = errno;
    return false;
#endif
}

// Writes and closes; 0, or the error of the first failing step.
int writeAndClose(std::FILE* pFile, const void* pData, size_t nSize) {
    int nError = 0;
    if (nSize != 0 && std::fwrite(pData, 1, nSize, pFile) != nSize) {
        nError = LastFileError();
    }
    if (std::fclose(pFile) != 0 && nError == 0) {
        nError = LastFileError();
    }
    return nError;
}

// Where the bytes must go: the file a link names (so the link survives), and whether that is
// something other than a plain file (a device or a pipe), which cannot be replaced by a rename
// and takes the bytes in place instead.
std::string realTarget(const char* szPath, bool& bSpecial) {
    bSpecial = false;
#ifdef _WIN32
    return szPath;
#else
    std::string szTarget = szPath;
    if (char* szReal = realpath(szPath, nullptr)) {
        szTarget = szReal;
        std::free(szReal);
    }
    struct stat info {};
    bSpecial = stat(szTarget.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    return szTarget;
#endif
}

} // namespace

bool WriteFileReplacing(const char* szPath, const void* pData, size_t nSize, int* pnError) {
    auto failed = [&](int nCode) {
        if (pnError) {
            *pnError = nCode;
        }
        return false;
    };
    if (!szPath || !*szPath) {
#ifdef _WIN32
        return failed(ERROR_INVALID_NAME);
#else
        return failed(EINVAL);
#endif
    }
    bool bSpecial = false;
    const std::string szTarget = realTarget(szPath, bSpecial);
    if (bSpecial) {
        std::FILE* pDevice = std::fopen(szTarget.c_str(), "wb");
        if (!pDevice) {
            return failed(LastFileError());
        }
        const int nError = writeAndClose(pDevice, pData, nSize);
        return nError == 0 || failed(nError);
    }
    if (PathExists(szTarget.c_str())) {
        // Opening for update neither truncates nor creates: it only proves the file is writable.
        std::FILE* pExisting = std::fopen(szTarget.c_str(), "r+b");
        if (!pExisting) {
            return failed(LastFileError());
        }
        std::fclose(pExisting);
    }
    const std::string szTemp = szTarget + ".tmp" + std::to_string(processId());
    std::FILE* pFile = std::fopen(szTemp.c_str(), "wb");
    if (!pFile) {
        return failed(LastFileError());
    }
    int nError = writeAndClose(pFile, pData, nSize);
    if (nError != 0 || !renameOver(szTemp, szTarget, nError)) {
        std::remove(szTemp.c_str());
        return failed(nError);
    }
    return true;
}
