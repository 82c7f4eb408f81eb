#include "HostServices.hpp"

#include <atomic>

namespace zorn::platform {

namespace {

std::atomic<HostServices*> currentHost{nullptr};

} // namespace

HostServices& Host() {
    HostServices* pHost = currentHost.load();
    return pHost ? *pHost : DefaultHost();
}

HostServices* SetHost(HostServices* pHost) {
    HostServices* pPrevious = currentHost.exchange(pHost);
    return pPrevious ? pPrevious : &DefaultHost();
}

} // namespace zorn::platform
