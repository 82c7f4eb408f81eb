#include "StateLock.hpp"

#include "Paths.hpp"
#include "SystemError.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorn::sim {

namespace {

constexpr auto kRetryInterval = std::chrono::milliseconds(10);
constexpr size_t kPidTextMax = 32;
#ifdef _WIN32
constexpr int kTextReads = 5;
#endif

// A lock file holds nothing but the last holder's process id and a line end. Anything else at
// its path (a user's file the path was pointed at, a file with other names) is not ours to
// truncate.
bool isLockText(const char* pText, size_t nLength) {
    if (nLength > kPidTextMax) {
        return false;
    }
    size_t n = 0;
    while (n < nLength && pText[n] >= '0' && pText[n] <= '9') {
        ++n;
    }
    const std::string_view end(pText + n, nLength - n);
    return end.empty() || end == "\n" || end == "\r\n";
}

std::string notLockFile(const std::string& szPath) {
    return szPath + " is not a lock file of the virtual emulator; move it away";
}

std::string folderOf(const std::string& szPath) {
    const size_t nSeparator = szPath.find_last_of("\\/");
    return nSeparator == std::string::npos ? "" : szPath.substr(0, nSeparator);
}

#ifdef _WIN32
// The lock covers one byte far beyond the process id text, so waiters can still read the text.
OVERLAPPED lockedRange() {
    OVERLAPPED range{};
    range.OffsetHigh = 1;
    return range;
}

// Reads from the file's start. A positioned read of a synchronous handle at the end of the file
// fails with ERROR_HANDLE_EOF instead of reading nothing: a new, empty lock file is such a file.
bool readFromStart(HANDLE hFile, char* pText, DWORD dwSize, DWORD& dwRead) {
    OVERLAPPED start{};
    dwRead = 0;
    return ReadFile(hFile, pText, dwSize, &dwRead, &start) || GetLastError() == ERROR_HANDLE_EOF;
}
#endif

} // namespace

std::string StateLock::LockPath(const std::string& szStatePath) {
    return szStatePath + ".lock";
}

bool StateLock::Locked() const {
#ifdef _WIN32
    return m_hFile != nullptr;
#else
    return m_nFile >= 0;
#endif
}

bool StateLock::Lock(const std::string& szStatePath, uint32_t dwWaitMilliseconds,
                     std::string& szError) {
    Unlock();
    m_szPath = LockPath(szStatePath);
    const std::string szFolder = folderOf(m_szPath);
    if (!szFolder.empty() && CreateAllDirectories(szFolder.c_str()) != 0) {
        szError = "cannot create the folder " + szFolder;
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dwWaitMilliseconds);
    for (;;) {
        bool bBusy = false;
        if (TryLock(bBusy, szError)) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!bBusy || now >= deadline) {
            if (bBusy) {
                char szWaited[32];
                std::snprintf(szWaited, sizeof szWaited, "%.3g", dwWaitMilliseconds / 1000.0);
                szError = "emulator busy: its state " + szStatePath + " is in use by " + Holder() +
                          " (waited " + szWaited + " s)";
            }
            Unlock();
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryInterval, deadline - now));
    }
}

#ifdef _WIN32

bool StateLock::TryLock(bool& bBusy, std::string& szError) {
    if (!m_hFile) {
        // The link itself is opened, not what it names, and then refused.
        HANDLE hFile =
            CreateFileA(m_szPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) {
            szError = "cannot open " + m_szPath + ": " + SystemErrorText(int(GetLastError()));
            return false;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool bFile = GetFileInformationByHandle(hFile, &info) &&
                           (info.dwFileAttributes &
                            (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                           info.nNumberOfLinks <= 1;
        // A holder may be rewriting its id just now: the text is read again before the file
        // counts as someone else's.
        bool bPlain = false;
        for (int nTry = 0; bFile && !bPlain && nTry < kTextReads; ++nTry) {
            if (nTry > 0) {
                std::this_thread::sleep_for(kRetryInterval);
            }
            char szText[kPidTextMax + 1];
            DWORD dwRead = 0;
            bPlain =
                readFromStart(hFile, szText, sizeof szText, dwRead) && isLockText(szText, dwRead);
        }
        if (!bPlain) {
            CloseHandle(hFile);
            szError = notLockFile(m_szPath);
            return false;
        }
        m_hFile = hFile;
    }
    OVERLAPPED range = lockedRange();
    if (!LockFileEx(m_hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &range)) {
        const DWORD dwError = GetLastError();
        bBusy = dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_IO_PENDING;
        szError = "cannot lock " + m_szPath + ": " + SystemErrorText(int(dwError));
        return false;
    }
    // Emptied first, then written: a reader sees no id, part of it or all of it, never the
    // new id over the rest of an old, longer one.
    const std::string szPid = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD dwWritten = 0;
    SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(m_hFile);
    WriteFile(m_hFile, szPid.data(), DWORD(szPid.size()), &dwWritten, nullptr);
    return true;
}

void StateLock::Unlock() {
    if (m_hFile) {
        OVERLAPPED range = lockedRange();
        UnlockFileEx(m_hFile, 0, 1, 0, &range);
        CloseHandle(m_hFile);
        m_hFile = nullptr;
    }
}

std::string StateLock::Holder() const {
    char szText[kPidTextMax] = {};
    DWORD dwRead = 0;
    if (m_hFile) {
        readFromStart(m_hFile, szText, sizeof szText - 1, dwRead);
    }
    szText[dwRead] = '\0';
    const unsigned long nPid = std::strtoul(szText, nullptr, 10);
    return nPid ? "process " + std::to_string(nPid) : std::string("another process");
}

#else

bool StateLock::TryLock(bool& bBusy, std::string& szError) {
    if (m_nFile < 0) {
        // A link at the lock's path is refused, not followed: what it names would be written.
        const int nFile =
            open(m_szPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (nFile < 0) {
            szError = errno == ELOOP ? m_szPath + " is a link; the lock file must be a plain file"
                                     : "cannot open " + m_szPath + ": " + SystemErrorText(errno);
            return false;
        }
        struct stat info {};
        if (fstat(nFile, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(nFile);
            szError = m_szPath + " is not a regular file";
            return false;
        }
        char szText[kPidTextMax + 1];
        const ssize_t nRead = info.st_size > off_t(kPidTextMax) || info.st_nlink > 1
                                  ? -1
                                  : pread(nFile, szText, sizeof szText, 0);
        if (nRead < 0 || !isLockText(szText, size_t(nRead))) {
            close(nFile);
            szError = notLockFile(m_szPath);
            return false;
        }
        m_nFile = nFile;
    }
    // flock, unlike a record lock, belongs to this open file: two holders in one process exclude
    // each other too.
    if (flock(m_nFile, LOCK_EX | LOCK_NB) != 0) {
        bBusy = errno == EWOULDBLOCK || errno == EINTR;
        szError = "cannot lock " + m_szPath + ": " + SystemErrorText(errno);
        return false;
    }
    // The id only serves the message of a process that gives up waiting; the lock holds without.
    const std::string szPid = std::to_string(getpid()) + "\n";
    const bool bNoted = ftruncate(m_nFile, 0) == 0 &&
                        pwrite(m_nFile, szPid.data(), szPid.size(), 0) == ssize_t(szPid.size());
    static_cast<void>(bNoted);
    return true;
}

void StateLock::Unlock() {
    if (m_nFile >= 0) {
        close(m_nFile); // releases the lock
        m_nFile = -1;
    }
}

std::string StateLock::Holder() const {
    char szText[kPidTextMax] = {};
    const ssize_t nRead = m_nFile >= 0 ? pread(m_nFile, szText, sizeof szText - 1, 0) : 0;
    szText[nRead > 0 ? nRead : 0] = '\0';
    const unsigned long nPid = std::strtoul(szText, nullptr, 10);
    return nPid ? "process " + std::to_string(nPid) : std::string("another process");
}

#endif

} // namespace zorn::sim
