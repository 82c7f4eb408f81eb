#pragma once
// What discovery looks for: built by the device manager, read by the agent and the enumerator.

#include <cstdint>
#include <string>

namespace zorn::usb {

constexpr int32_t kRequestKindMassStorage = 1;
constexpr size_t kScsiTextCapacity = 31;

struct VLSearchParams {
    uint32_t dwValue1 = 0;
    uint32_t dwValue2 = 0;
    bool bScsiTextsSet = false;
    std::string szScsiVendor;
    std::string szScsiProduct;
    bool bHubPortFilter = false; // never set by this system
    uint16_t wFilter[3] = {};
    std::string szName; // never set by this system

    bool operator==(const VLSearchParams&) const = default;
};

struct tagVLSearchRequest {
    int32_t nKind = kRequestKindMassStorage;
    int32_t nType = 0;
    VLSearchParams params;

    bool operator==(const tagVLSearchRequest&) const = default;
};

} // namespace zorn::usb
