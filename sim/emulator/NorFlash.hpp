#pragma once
// The target's code flash as the download sees it: erased bytes read 0x00 and programming can
// only set bits, so a byte programmed twice without an erase holds the OR of both values. The
// download fills the gaps of its image with 0x00 and programs only the HEX records, so its CRC
// can only match a chip whose unwritten bytes read 0x00; a missing erase shows as a mismatch.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorn::sim {

class NorFlash {
public:
    static constexpr uint8_t kErased = 0x00;
    static constexpr uint32_t kChecksumPage = 128;

    explicit NorFlash(uint32_t dwSize = 0) : m_bytes(dwSize, kErased) {}

    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    void Erase();
    // False (and nothing changed) when the range does not lie within the flash.
    bool Program(uint32_t dwAddress, const uint8_t* pData, size_t nLength);
    // Addresses beyond the flash read as erased.
    uint8_t Read(uint32_t dwAddress) const;
    // CRC-16/CCITT-FALSE over pages 0..nLastPage of dwPageSize bytes each; false when they run
    // past the end of the flash.
    bool Checksum(uint32_t nLastPage, uint32_t dwPageSize, uint16_t& wCrc) const;

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace zorn::sim
