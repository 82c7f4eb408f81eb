#pragma once
// The operating system's file lock that makes the emulator's state file a shared resource: a
// process holds it for as long as it reads, changes and writes the state, so that no other
// process works on a stale copy and no update is lost. It locks a companion file (the state file
// itself is replaced by a rename on every save), and writes the holder's process id into it so
// that a process that gives up waiting can say who holds the emulator.

#include <cstdint>
#include <string>

namespace zorn::sim {

class StateLock {
public:
    StateLock() = default;
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    ~StateLock() { Unlock(); }

    // Locks the companion file of `szStatePath` (created when missing, with its folder), waiting
    // up to `dwWaitMilliseconds` for another holder. False with a message when it cannot be
    // created, or when another process still holds it ("emulator busy: ... process N ...").
    bool Lock(const std::string& szStatePath, uint32_t dwWaitMilliseconds, std::string& szError);
    void Unlock();
    bool Locked() const;

    // The companion file of a state file.
    static std::string LockPath(const std::string& szStatePath);

private:
    // One attempt; sets bBusy when another holder has it.
    bool TryLock(bool& bBusy, std::string& szError);
    std::string Holder() const;

#ifdef _WIN32
    void* m_hFile = nullptr;
#else
    int m_nFile = -1;
#endif
    std::string m_szPath;
};

} // namespace zorn::sim
