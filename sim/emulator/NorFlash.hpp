#pragma once
// The target's code flash, behaving as NOR flash does: erasing sets every bit, programming can
// only clear bits, so programming a byte twice ANDs the two values.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorn::sim {

class NorFlash {
public:
    static constexpr uint8_t kErased = 0xFF;
    static constexpr uint32_t kChecksumPage = 128;

    explicit NorFlash(uint32_t dwSize = 0) : m_bytes(dwSize, kErased) {}

    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    void Erase();
    // False (and nothing changed) when the range does not lie within the flash.
    bool Program(uint32_t dwAddress, const uint8_t* pData, size_t nLength);
    // Addresses beyond the flash read as erased.
    uint8_t Read(uint32_t dwAddress) const;
    // CRC-16/CCITT-FALSE over pages 0..nLastPage (128 bytes each); false when they run past
    // the end of the flash.
    bool Checksum(uint32_t nLastPage, uint16_t& wCrc) const;

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace zorn::sim
