#include "Crc16.hpp"

namespace {

// Slicing by eight: kT[k][n] is the CRC change of byte n followed by k zero bytes, so eight
// bytes fold in with eight lookups and one loop step (the state files run to tens of KB). Plain
// arrays indexed by bytes: an index that cannot leave the table needs no run-time check.
struct Tables {
    uint16_t value[8][256];
};

constexpr Tables makeTables() {
    Tables tables{};
    for (unsigned n = 0; n < 256; ++n) {
        uint16_t value = static_cast<uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit) {
            value = static_cast<uint16_t>((value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1);
        }
        tables.value[0][n] = value;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (unsigned n = 0; n < 256; ++n) {
            const uint16_t previous = tables.value[k - 1][n];
            tables.value[k][n] =
                static_cast<uint16_t>((previous << 8) ^ tables.value[0][previous >> 8]);
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();
constexpr const uint16_t (&kT)[8][256] = kTables.value;

} // namespace

uint16_t Crc16CcittFalse(const uint8_t* pData, size_t nLength, uint16_t crc) {
    const uint8_t* const pEnd = pData + nLength;
    // The register's two bytes fold into the first two of each group of eight.
    for (; pEnd - pData >= 8; pData += 8) {
        crc = static_cast<uint16_t>(kT[7][uint8_t(pData[0] ^ (crc >> 8))] ^
                                    kT[6][uint8_t(pData[1] ^ crc)] ^ kT[5][pData[2]] ^
                                    kT[4][pData[3]] ^ kT[3][pData[4]] ^ kT[2][pData[5]] ^
                                    kT[1][pData[6]] ^ kT[0][pData[7]]);
    }
    for (; pData != pEnd; ++pData) {
        crc = static_cast<uint16_t>((crc << 8) ^ kT[0][uint8_t((crc >> 8) ^ *pData)]);
    }
    return crc;
}
