#pragma once
// Result codes of the transport and the device manager. 0 is success everywhere.

#include <cstdint>

namespace zorn::usb {

constexpr int32_t kResultOk = 0;
constexpr int32_t kResultOsFailure = 1;  // the OS request failed on every try
constexpr int32_t kResultNotOpen = 2;    // the device handle is not open
constexpr int32_t kResultOpenFailed = 3; // the device path could not be opened
constexpr int32_t kResultScsiStatus = 4; // completed with a non-zero SCSI status
constexpr int32_t kResultInvalidArgument = 6;
constexpr int32_t kResultNoInterface = 9; // missing interface, or device list not started
constexpr int32_t kResultNoAgent = 16;    // the agent could not be created
constexpr int32_t kResultNoDevice = 17;   // invalid index, empty slot, unknown serial
constexpr int32_t kResultNoEnumerator = 0x101;
constexpr int32_t kResultInstallProblem = 0x300; // success, but a candidate was not installed
// Another thread's command kept the device longer than the caller would wait; nothing was sent.
constexpr int32_t kResultDeviceBusy = 0x301;

// HRESULT-style answers of QueryInterface.
constexpr int32_t kQueryOk = 0;
constexpr int32_t kQueryFailed = static_cast<int32_t>(0x80004005u); // E_FAIL

} // namespace zorn::usb
