#include "NorFlash.hpp"

#include "Crc16.hpp"

#include <algorithm>

namespace zorn::sim {

void NorFlash::Erase() {
    std::fill(m_bytes.begin(), m_bytes.end(), kErased);
}

bool NorFlash::Program(uint32_t dwAddress, const uint8_t* pData, size_t nLength) {
    // Testing dwAddress first keeps the subtraction from wrapping. Address == Size() with length 0
    // is accepted and programs nothing.
    if (dwAddress > m_bytes.size() || nLength > m_bytes.size() - dwAddress) {
        return false;
    }
    for (size_t i = 0; i < nLength; ++i) {
        // OR, not assignment: programming can set bits but never clear them.
        m_bytes[dwAddress + i] |= pData[i];
    }
    return true;
}

uint8_t NorFlash::Read(uint32_t dwAddress) const {
    return dwAddress < m_bytes.size() ? m_bytes[dwAddress] : kErased;
}

bool NorFlash::Checksum(uint32_t nLastPage, uint32_t dwPageSize, uint16_t& wCrc) const {
    // For example, nLastPage 3 with 128-byte pages checks the first 512 bytes.
    const size_t nLength = (size_t(nLastPage) + 1) * dwPageSize;
    if (nLength > m_bytes.size()) {
        return false;
    }
    wCrc = Crc16CcittFalse(m_bytes.data(), nLength);
    return true;
}

} // namespace zorn::sim
