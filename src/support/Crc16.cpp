#include "Crc16.hpp"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        uint16_t value = static_cast<uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit) {
            value = static_cast<uint16_t>((value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1);
        }
        table[n] = value;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

} // namespace

uint16_t Crc16CcittFalse(const uint8_t* pData, size_t nLength, uint16_t crc) {
    for (size_t i = 0; i < nLength; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ pData[i]) & 0xFF]);
    }
    return crc;
}
