#include "SimTarget.hpp"

#include "SimDeviceSource.hpp"

namespace zorn::cli {

std::shared_ptr<sim::VirtualEmulator> OpenSimTarget(std::string& szError) {
    if (auto pEmulator = sim::InstalledEmulator()) {
        return pEmulator;
    }
    return sim::OpenEmulatorFromEnvironment(szError);
}

} // namespace zorn::cli
