#include "HostServices.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

namespace zorn::platform {

namespace {

// Debugger output has no system-wide channel on POSIX; stderr is where a developer looks.
class PosixHostServices final : public HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
    }
    void DebugOutput(const char* szText) override { std::fputs(szText, stderr); }
};

} // namespace

HostServices& DefaultHost() {
    static PosixHostServices host;
    return host;
}

} // namespace zorn::platform
