#include "HostServices.hpp"

#include <windows.h>

namespace zorn::platform {

namespace {

class Win32HostServices final : public HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override { ::Sleep(dwMilliseconds); }
    void DebugOutput(const char* szText) override { ::OutputDebugStringA(szText); }
};

} // namespace

HostServices& DefaultHost() {
    static Win32HostServices host;
    return host;
}

} // namespace zorn::platform
