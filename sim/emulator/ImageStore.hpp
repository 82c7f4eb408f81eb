#pragma once
// The emulator's own storage for images written by a boot script (firmware and data), kept as
// 512-byte sectors so that they read back.
//
// Image blocks carry either a byte address (advancing by 512 per sector) or a sector number
// (advancing by 1), and nothing in the block says which. A byte address of a sector is always a
// multiple of 512, so an address that is not is taken as a sector number; address 0 is the same
// sector either way. Sector numbers that are multiples of 512 (images beyond 256 KB) would be
// misread, which no boot script of this emulator needs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace zorn::sim {

class ImageStore {
public:
    static constexpr uint32_t kSector = 512;
    // 32 MB, far beyond any firmware; the state file's loader accepts no more either.
    static constexpr size_t kMaxSectors = 0x10000;
    using Sector = std::array<uint8_t, kSector>;

    // Sector index of the n-th sector of a block at `dwAddress`.
    static uint32_t SectorIndex(uint32_t dwAddress, uint32_t n);

    // All sectors or, when they would take the store past kMaxSectors, none (false).
    bool Write(uint32_t dwAddress, const uint8_t* pData, uint32_t nSectors);
    // Sectors never written read as zeros.
    void Read(uint32_t dwAddress, uint8_t* pData, uint32_t nSectors) const;

    bool Empty() const { return m_sectors.empty(); }
    const std::map<uint32_t, Sector>& Sectors() const { return m_sectors; }
    std::map<uint32_t, Sector>& Sectors() { return m_sectors; }

private:
    std::map<uint32_t, Sector> m_sectors;
};

} // namespace zorn::sim
