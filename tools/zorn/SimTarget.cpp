/*
 * Sets ZORN_EMULATOR to sim for this process and returns the installed virtual emulator, or opens
 * one from the environment.
 */
#include "SimTarget.hpp"

#include "SimDeviceSource.hpp"

#include <cstdlib>

namespace zorn::cli {

void RequestSimEmulator() {
#ifdef _WIN32
    _putenv_s("ZORN_EMULATOR", "sim");
#else
    setenv("ZORN_EMULATOR", "sim", 1);
#endif
}

std::shared_ptr<sim::VirtualEmulator> OpenSimTarget(std::string& szError) {
    if (auto pEmulator = sim::InstalledEmulator()) {
        return pEmulator;
    }
    return sim::OpenEmulatorFromEnvironment(szError);
}

} // namespace zorn::cli
