#pragma once
// The target of `zorn debug` and `zorn dap`: flashes the program unless the chip already holds
// it, then opens a debugging session and serves the source engine through the driver core's
// memory, register and run calls.

#include "DebugSession.hpp"
#include "LoadSession.hpp"
#include "TargetPort.hpp"

#include <memory>
#include <string>

namespace zorn::cli {

class SourceTarget {
public:
    SourceTarget();
    ~SourceTarget();
    // Flashes `options.szHex` when the chip's flash differs, then starts debugging from reset:
    // 0, or the command's exit code after the error is printed (with `options.bJson`, driver
    // texts go to stderr).
    int Open(const LoadOptions& options);
    sourcedebug::TargetPort& Port();
    // Whether Open flashed the program (false: the chip already held it).
    bool Flashed() const { return m_bFlashed; }

private:
    class DriverPort;
    std::unique_ptr<DebugSession> m_pSession;
    std::unique_ptr<DriverPort> m_pPort;
    bool m_bFlashed = false;
};

} // namespace zorn::cli
