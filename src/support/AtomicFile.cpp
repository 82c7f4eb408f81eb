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
#include <fcntl.h>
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

#ifdef _WIN32
// Another process holding the old file open (µVision, an editor, a virus scanner) makes the
// rename fail on Windows, mostly for a moment only.
bool heldOpen(int nError) {
    return nError == ERROR_ACCESS_DENIED || nError == ERROR_SHARING_VIOLATION ||
           nError == ERROR_LOCK_VIOLATION;
}

// The rename is tried again for a while; when the file stays held, its contents are rewritten
// in place instead (the holder shares it for writing), with the old contents kept beside it as
// "<name>.bak". A rewrite that fails part way puts the old contents back. 0, or the error.
int replaceHeldFile(const std::string& szTemp, const std::string& szTarget) {
    constexpr int kRetries = 10;
    constexpr DWORD kRetryMs = 20;
    int nError = 0;
    for (int nTry = 0; nTry < kRetries; ++nTry) {
        ::Sleep(kRetryMs);
        if (renameOver(szTemp, szTarget, nError)) {
            return 0;
        }
        if (!heldOpen(nError)) {
            return nError;
        }
    }
    const std::string szBackup = szTarget + ".bak";
    if (!CopyFileA(szTarget.c_str(), szBackup.c_str(), FALSE)) {
        return static_cast<int>(GetLastError());
    }
    const auto copyOver = [](const std::string& szFrom, const std::string& szTo) -> int {
        HANDLE hFrom = CreateFileA(szFrom.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (hFrom == INVALID_HANDLE_VALUE) {
            return static_cast<int>(GetLastError());
        }
        // Truncated only once it is open, so a file that cannot be opened keeps its bytes.
        HANDLE hTo = CreateFileA(szTo.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        int nResult = 0;
        if (hTo == INVALID_HANDLE_VALUE || !SetEndOfFile(hTo)) {
            nResult = static_cast<int>(GetLastError());
        }
        char buffer[65536];
        while (nResult == 0) {
            DWORD nRead = 0;
            if (!ReadFile(hFrom, buffer, sizeof buffer, &nRead, nullptr)) {
                nResult = static_cast<int>(GetLastError());
                break;
            }
            if (nRead == 0) {
                break;
            }
            DWORD nWritten = 0;
            if (!WriteFile(hTo, buffer, nRead, &nWritten, nullptr) || nWritten != nRead) {
                nResult = static_cast<int>(GetLastError());
            }
        }
        if (nResult == 0 && !FlushFileBuffers(hTo)) {
            nResult = static_cast<int>(GetLastError());
        }
        if (hTo != INVALID_HANDLE_VALUE) {
            CloseHandle(hTo);
        }
        CloseHandle(hFrom);
        return nResult;
    };
    nError = copyOver(szTemp, szTarget);
    if (nError != 0) {
        copyOver(szBackup, szTarget);
    }
    return nError;
}
#endif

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

#ifndef _WIN32
// Writes the whole buffer to an open descriptor; 0, or the error.
int writeAll(int nFile, const void* pData, size_t nSize) {
    const char* p = static_cast<const char*>(pData);
    while (nSize > 0) {
        const ssize_t nWritten = ::write(nFile, p, nSize);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            return nWritten < 0 ? errno : EIO;
        }
        p += nWritten;
        nSize -= size_t(nWritten);
    }
    return 0;
}

int readAll(const std::string& szPath, std::string& bytes) {
    const int nFile = ::open(szPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (nFile < 0) {
        return errno;
    }
    char buffer[65536];
    ssize_t nRead = 0;
    while ((nRead = ::read(nFile, buffer, sizeof buffer)) > 0 || (nRead < 0 && errno == EINTR)) {
        bytes.append(buffer, size_t(nRead > 0 ? nRead : 0));
    }
    const int nError = nRead < 0 ? errno : 0;
    ::close(nFile);
    return nError;
}

// Rewrites the file in place: its other names (hard links), owner and mode stay. Its old contents
// are kept first as "<name>.bak", and put back when the rewrite fails part way. 0, or the error.
int rewriteInPlace(const std::string& szTarget, const void* pData, size_t nSize) {
    std::string old;
    if (const int nError = readAll(szTarget, old)) {
        return nError;
    }
    int nError = 0;
    if (!WriteFileReplacing((szTarget + ".bak").c_str(), old.data(), old.size(), &nError)) {
        return nError;
    }
    const int nFile = ::open(szTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (nFile < 0) {
        return errno;
    }
    nError = ::ftruncate(nFile, 0) == 0 ? writeAll(nFile, pData, nSize) : errno;
    if (nError == 0 && ::fsync(nFile) != 0) {
        nError = errno;
    }
    if (nError != 0 && ::ftruncate(nFile, 0) == 0) {
        static_cast<void>(::pwrite(nFile, old.data(), old.size(), 0));
    }
    if (::close(nFile) != 0 && nError == 0) {
        nError = errno;
    }
    return nError;
}

// Gives the new file the mode and owner of the one it replaces. False when the owner cannot be
// kept (a file of another user that this one may write to).
bool takeModeAndOwner(int nFile, const struct stat& old) {
    if (::fchmod(nFile, old.st_mode & 07777) != 0) {
        return false;
    }
    return (old.st_uid == ::geteuid() && old.st_gid == ::getegid()) ||
           ::fchown(nFile, old.st_uid, old.st_gid) == 0;
}

// Where the system can make a file without a name, the bytes go there and the file gets its
// temporary name only once it is complete: a process killed while writing leaves nothing behind.
// With pOld, the file first takes the mode and owner of the one it replaces. False when that is
// not possible here (the named temporary file is used instead); otherwise true, with nError 0 or
// the error of the failing step.
bool writeUnnamed(const std::string& szTemp, const void* pData, size_t nSize,
                  const struct stat* pOld, int& nError) {
#ifdef O_TMPFILE
    const size_t nSlash = szTemp.find_last_of('/');
    const std::string szFolder = nSlash == std::string::npos ? "." : szTemp.substr(0, nSlash + 1);
    const int nFile = open(szFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, pOld ? 0600 : 0666);
    if (nFile < 0) {
        return false;
    }
    if (pOld && !takeModeAndOwner(nFile, *pOld)) {
        close(nFile);
        return false;
    }
    nError = writeAll(nFile, pData, nSize);
    const std::string szSelf = "/proc/self/fd/" + std::to_string(nFile);
    if (nError == 0 &&
        linkat(AT_FDCWD, szSelf.c_str(), AT_FDCWD, szTemp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // Without /proc the file cannot be named: the named temporary file will do.
        close(nFile);
        return false;
    }
    if (close(nFile) != 0 && nError == 0) {
        nError = errno;
    }
    return true;
#else
    (void)szTemp;
    (void)pData;
    (void)nSize;
    (void)pOld;
    (void)nError;
    return false;
#endif
}
#endif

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
    const bool bExists = PathExists(szTarget.c_str());
    if (bExists) {
        // Opening for update neither truncates nor creates: it only proves the file is writable.
        std::FILE* pExisting = std::fopen(szTarget.c_str(), "r+b");
        if (!pExisting) {
            return failed(LastFileError());
        }
        std::fclose(pExisting);
    }
    const std::string szTemp = szTarget + ".tmp" + std::to_string(processId());
#ifdef _WIN32
    std::FILE* pFile = std::fopen(szTemp.c_str(), "wb");
    if (!pFile) {
        return failed(LastFileError());
    }
    int nError = writeAndClose(pFile, pData, nSize);
#else
    // A file with other names is updated where it is, so that every name sees the new bytes;
    // a replacement takes the old file's mode and owner (readable by nobody else until then).
    struct stat old {};
    const bool bKeep = bExists && ::stat(szTarget.c_str(), &old) == 0;
    if (bKeep && old.st_nlink > 1) {
        const int nError = rewriteInPlace(szTarget, pData, nSize);
        return nError == 0 || failed(nError);
    }
    int nError = 0;
    if (!writeUnnamed(szTemp, pData, nSize, bKeep ? &old : nullptr, nError)) {
        const int nTemp = ::open(szTemp.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                 bKeep ? 0600 : 0666);
        if (nTemp >= 0 && bKeep && !takeModeAndOwner(nTemp, old)) {
            ::close(nTemp);
            std::remove(szTemp.c_str());
            nError = rewriteInPlace(szTarget, pData, nSize);
            return nError == 0 || failed(nError);
        }
        std::FILE* pFile = nTemp >= 0 ? fdopen(nTemp, "wb") : nullptr;
        if (!pFile) {
            nError = LastFileError();
            if (nTemp >= 0) {
                ::close(nTemp);
            }
            return failed(nError);
        }
        nError = writeAndClose(pFile, pData, nSize);
    }
#endif
    if (nError == 0 && !renameOver(szTemp, szTarget, nError)) {
#ifdef _WIN32
        if (heldOpen(nError)) {
            nError = replaceHeldFile(szTemp, szTarget);
        }
#endif
    }
    std::remove(szTemp.c_str());
    return nError == 0 || failed(nError);
}
