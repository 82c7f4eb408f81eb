#pragma once
// The emulators attached to this host, as the driver's own discovery finds them.

#include "VLUsbDeviceInfo.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace zorn::cli {

// Finds them and shows them to `use` (the records live only during the call). Answers the
// discovery's result: kResultOk or kResultInstallProblem when the list could be made.
int32_t VisitAttachedEmulators(
    const std::function<void(const std::vector<const usb::C_VLUsbDeviceInfo*>&)>& use);

} // namespace zorn::cli
