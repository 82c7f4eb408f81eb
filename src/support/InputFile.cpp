/*
 * Opens a user-named input file only after checking that it is a regular file within a size limit,
 * and can read it whole. The per-platform openChecked runs its checks on the already opened handle
 * or descriptor, then wraps it in a FILE*. OpenInputFile resets the outputs and refuses an empty
 * path. ReadInputFile reads in 64 KiB chunks and checks the limit again as the contents grow.
 * Failures fill InputFileFailure through fail, which returns false, so callers can return its
 * result directly.
 */
#include "InputFile.hpp"

#include "SystemError.hpp"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool fail(InputFileFailure& failure, const std::string& szPath, const std::string& szReason,
          int nOsError = 0) {
    // An empty path is shown as a placeholder, so the message always starts with a name.
    failure.szMessage = (szPath.empty() ? std::string("(no file name)") : szPath) + ": " + szReason;
    failure.nOsError = nOsError;
    return false;
}

// Uses the system's text for the error as the reason and keeps the code for the caller.
bool failOs(InputFileFailure& failure, const std::string& szPath, int nOsError) {
    return fail(failure, szPath, SystemErrorText(nOsError), nOsError);
}

std::string tooLarge(uint64_t nSize, uint64_t nMaxSize) {
    return "is too large (" + std::to_string(nSize) + " bytes; at most " +
           std::to_string(nMaxSize) + " are read)";
}

#ifdef _WIN32

// A folder cannot be opened as a file at all; saying so beats "Access is denied".
std::FILE* openChecked(const std::string& szPath, uint64_t nMaxSize, uint64_t& nSize,
                       InputFileFailure& failure) {
    // When the attribute lookup fails, this check is skipped and CreateFileA reports the real
    // error.
    const DWORD dwAttributes = GetFileAttributesA(szPath.c_str());
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        fail(failure, szPath, "is a folder, not a file");
        return nullptr;
    }
    // OPEN_EXISTING never creates a file. The share flags let other processes go on writing or
    // deleting it while it is open.
    HANDLE hFile = CreateFileA(szPath.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        failOs(failure, szPath, static_cast<int>(GetLastError()));
        return nullptr;
    }
    // Pipes and other non-disk handles are refused before any size query.
    const DWORD dwType = GetFileType(hFile);
    LARGE_INTEGER size{};
    const char* szReason = nullptr;
    if (dwType == FILE_TYPE_PIPE) {
        szReason = "is a pipe, not a file";
    } else if (dwType != FILE_TYPE_DISK) {
        szReason = "is a device, not a file";
    } else if (!GetFileSizeEx(hFile, &size)) {
        const int nError = static_cast<int>(GetLastError());
        CloseHandle(hFile);
        failOs(failure, szPath, nError);
        return nullptr;
    }
    if (szReason) {
        CloseHandle(hFile);
        fail(failure, szPath, szReason);
        return nullptr;
    }
    nSize = static_cast<uint64_t>(size.QuadPart);
    if (nSize > nMaxSize) {
        CloseHandle(hFile);
        fail(failure, szPath, tooLarge(nSize, nMaxSize));
        return nullptr;
    }
    // On success, the CRT descriptor owns the handle; on failure, the handle is still closed here.
    const int nFile = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_RDONLY | _O_BINARY);
    if (nFile < 0) {
        CloseHandle(hFile);
        // The failure is reported with a fixed error code, as too many open files.
        failOs(failure, szPath, ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    std::FILE* pFile = _fdopen(nFile, "rb");
    if (!pFile) {
        // Closing the descriptor also closes the handle it owns.
        _close(nFile);
        failOs(failure, szPath, ERROR_NOT_ENOUGH_MEMORY);
    }
    return pFile;
}

#else

// Returns the reason a file mode is refused, or null for a regular file.
const char* notRegular(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return "is a pipe, not a file";
    }
    if (S_ISSOCK(mode)) {
        return "is a socket, not a file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "is a device, not a file";
    }
    return S_ISREG(mode) ? nullptr : "is not a regular file";
}

// Opened without blocking, so that a pipe with no writer is refused instead of waited on; the
// flag is cleared once the file is known to be a regular file.
std::FILE* openChecked(const std::string& szPath, uint64_t nMaxSize, uint64_t& nSize,
                       InputFileFailure& failure) {
    const int nFile = open(szPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFile < 0) {
        failOs(failure, szPath, errno);
        return nullptr;
    }
    // Takes the fail result only so it can be chained: it closes the descriptor and yields
    // nullptr.
    const auto closeAnd = [nFile](bool) {
        close(nFile);
        return nullptr;
    };
    struct stat info {};
    // fstat looks at the descriptor already opened, so the checks apply to that same file and not
    // to whatever the path names later.
    if (fstat(nFile, &info) != 0) {
        return closeAnd(failOs(failure, szPath, errno));
    }
    if (const char* szReason = notRegular(info.st_mode)) {
        return closeAnd(fail(failure, szPath, szReason));
    }
    nSize = static_cast<uint64_t>(info.st_size);
    if (nSize > nMaxSize) {
        return closeAnd(fail(failure, szPath, tooLarge(nSize, nMaxSize)));
    }
    const int nFlags = fcntl(nFile, F_GETFL);
    if (nFlags < 0 || fcntl(nFile, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        return closeAnd(failOs(failure, szPath, errno));
    }
    // On success, the FILE* owns the descriptor, and fclose releases both.
    std::FILE* pFile = fdopen(nFile, "rb");
    if (!pFile) {
        return closeAnd(failOs(failure, szPath, errno));
    }
    return pFile;
}

#endif

} // namespace

std::FILE* OpenInputFile(const std::string& szPath, uint64_t nMaxSize, uint64_t& nSize,
                         InputFileFailure& failure) {
    // Both outputs are reset first, so a caller never sees a stale size or a stale failure.
    nSize = 0;
    failure = {};
    if (szPath.empty()) {
        fail(failure, szPath, "no file named");
        return nullptr;
    }
    return openChecked(szPath, nMaxSize, nSize, failure);
}

bool ReadInputFile(const std::string& szPath, uint64_t nMaxSize, std::string& contents,
                   InputFileFailure& failure) {
    contents.clear();
    uint64_t nSize = 0;
    std::FILE* pFile = OpenInputFile(szPath, nMaxSize, nSize, failure);
    if (!pFile) {
        return false;
    }
    // The length may change while it is read (a file being written): read to its end, but never
    // past the limit.
    contents.reserve(static_cast<size_t>(nSize));
    char buffer[65536];
    size_t nRead = 0;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, pFile)) > 0) {
        // The check runs before appending, so contents never exceeds the limit. For example, with
        // a limit of 100000, a second 65536-byte chunk makes 131072 and fails.
        if (contents.size() + nRead > nMaxSize) {
            const uint64_t nSeen = contents.size() + nRead;
            std::fclose(pFile);
            contents.clear();
            return fail(failure, szPath, tooLarge(nSeen, nMaxSize));
        }
        contents.append(buffer, nRead);
    }
    const bool bError = std::ferror(pFile) != 0;
    // The error code is read before fclose, which could change it.
    const int nError = bError ? LastFileError() : 0;
    std::fclose(pFile);
    if (bError) {
        // Every failure leaves contents empty.
        contents.clear();
        return failOs(failure, szPath, nError);
    }
    return true;
}
