#pragma once
// The driver settings block: the three numbers of the option string "-S%d -B%d -O%d" that
// µVision keeps with the project. Chip option dialogs edit the block as a whole.

#include <cstdint>

namespace zorn::debugger {

// dwOptFlags bits.
constexpr uint32_t kOptCacheData = 0x001;
constexpr uint32_t kOptCacheXdata = 0x002;
constexpr uint32_t kOptCacheCode = 0x004;
constexpr uint32_t kOptErase = 0x100;
constexpr uint32_t kOptProgram = 0x200;
constexpr uint32_t kOptVerify = 0x400;

struct DriverSettings {
    int32_t nOptS = 1;
    int32_t nOptB = 115200;
    uint32_t dwOptFlags = kOptErase | kOptProgram | kOptVerify;

    bool operator==(const DriverSettings&) const = default;
};

} // namespace zorn::debugger
