#pragma once
// What the driver asks of the host operating system, behind one small interface so that tests
// can run with a fake clock and capture diagnostic output. One instance is current for the whole
// process; it starts as the platform's own implementation.

#include <cstdint>

namespace zorn::platform {

class HostServices {
public:
    virtual ~HostServices() = default;

    // Blocks the calling thread for the given time.
    virtual void Sleep(uint32_t dwMilliseconds) = 0;
    // Writes one line of text to the operating system's debugger output.
    virtual void DebugOutput(const char* szText) = 0;
};

// The platform's own implementation (Win32 or POSIX).
HostServices& DefaultHost();

// The current instance. Thread-safe.
HostServices& Host();

// Makes `pHost` current and returns the previous current instance; nullptr restores the
// platform's own. The caller keeps ownership and keeps the object alive while it is current.
HostServices* SetHost(HostServices* pHost);

// Installs a host for the lifetime of a scope (tests), restoring the previous one afterwards.
class ScopedHost {
public:
    explicit ScopedHost(HostServices& host) : m_pPrevious(SetHost(&host)) {}
    ~ScopedHost() { SetHost(m_pPrevious); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    HostServices* m_pPrevious;
};

} // namespace zorn::platform
