#pragma once
// One request as it reaches the emulator over USB, and the emulator's answer. The model knows
// nothing of the host's pass-through layer; the backend translates both ways.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorn::sim {

struct EmuRequest {
    const uint8_t* pBlock = nullptr;
    uint8_t nBlockLength = 0;
    bool bOut = false;        // host to emulator
    uint8_t* pData = nullptr; // data to take (out) or room for the reply (in)
    uint32_t dwLength = 0;    // data-phase length, may be 0
    uint32_t dwTimeoutSeconds = 0;
};

// Fixed-format sense data: response code, key at byte 2, ASC and ASCQ at bytes 12 and 13.
constexpr size_t kSenseLength = 18;

struct EmuReply {
    bool bAnswered = true;  // false: the request never reached a device (OS-level failure)
    uint32_t dwOsError = 0; // reason when not answered
    uint8_t nScsiStatus = 0;
    std::array<uint8_t, kSenseLength> sense{};
    uint32_t dwTransferred = 0;
};

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscAddressOutOfRange = 0x21;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscOutOfResources = 0x55; // system resource failure: a store is full

// The OS error a request to a device that left the bus ends with.
#ifdef _WIN32
constexpr uint32_t kOsErrorDeviceGone = 1167; // ERROR_DEVICE_NOT_CONNECTED
#else
constexpr uint32_t kOsErrorDeviceGone = 19; // ENODEV
#endif

EmuReply CheckCondition(uint8_t nKey, uint8_t nAsc, uint8_t nAscq = 0);

} // namespace zorn::sim
