#pragma once
// A device source that passes on only the candidates of one serial number: set as the current
// source, it leaves the driver, which works with the first emulator it finds, the one chosen.

#include "DeviceSource.hpp"

#include <string>

namespace zorn::usb {

std::shared_ptr<DeviceSource> SerialFilterSource(std::shared_ptr<DeviceSource> pInner,
                                                 std::string szSerial);

} // namespace zorn::usb
