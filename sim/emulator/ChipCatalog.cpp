/*
 * Holds the fixed table of the chips the emulator can be, with identity bytes, flash size and
 * power-up register values, and finds one by type number or by name ignoring case; both scans
 * return a pointer into the table or nullptr.
 */
#include "ChipCatalog.hpp"

#include <cctype>

namespace zorn::sim {

namespace {

constexpr uint32_t k16K = 16 * 1024;
constexpr uint32_t k32K = 32 * 1024;
constexpr uint32_t k6K = 6 * 1024;

// KM4012 and KM4002 share one identity pair; KM2012 and KM2022 differ only in 0x4004.
constexpr SimChip kChips[] = {
    {1, "KMC4001", 0x40, 0x01, k16K, 0x00, 0x41}, {2, "KM4012", 0x40, 0x02, k16K, 0x00, 0x42},
    {3, "KM4013", 0x40, 0x03, k32K, 0x00, 0x43},  {4, "KM4032", 0x40, 0x04, k16K, 0x00, 0x44},
    {5, "KM3001", 0x30, 0x01, k6K, 0x00, 0x31},   {6, "KM4002", 0x40, 0x02, k16K, 0x00, 0x46},
    {7, "KM4015", 0x40, 0x05, k32K, 0x00, 0x47},  {8, "KM4025", 0x40, 0x25, k32K, 0x00, 0x48},
    {9, "KM2012", 0x20, 0x02, k16K, 0x01, 0x29},  {10, "KM2022", 0x20, 0x02, k32K, 0x00, 0x2A},
};

// Compares the characters after toupper up to the end of either string, and matches only when both
// end together, so "km401" does not match "KM4013".
bool sameName(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && !b[i];
}

} // namespace

const SimChip* FindChip(int nType) {
    for (const SimChip& chip : kChips) {
        if (chip.nType == nType) {
            return &chip;
        }
    }
    return nullptr;
}

const SimChip* FindChipByName(const std::string& szName) {
    for (const SimChip& chip : kChips) {
        if (sameName(szName, chip.szName)) {
            return &chip;
        }
    }
    return nullptr;
}

} // namespace zorn::sim
