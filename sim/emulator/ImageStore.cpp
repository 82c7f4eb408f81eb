/*
 * Keeps written image sectors in a map keyed by sector index; Write and Read both go through
 * SectorIndex, so a block reads back from the address it was written to. Write counts the block's
 * new sectors against kMaxSectors before it stores any, so it stores all of them or none.
 */
#include "ImageStore.hpp"

#include <algorithm>
#include <cstring>

namespace zorn::sim {

uint32_t ImageStore::SectorIndex(uint32_t dwAddress, uint32_t n) {
    // Address 1024 is a byte address, so its n-th sector is 2 + n. Address 1030 is taken as a
    // sector number, so its n-th sector is 1030 + n.
    const uint32_t dwFirst = dwAddress % kSector == 0 ? dwAddress / kSector : dwAddress;
    return dwFirst + n;
}

bool ImageStore::Write(uint32_t dwAddress, const uint8_t* pData, uint32_t nSectors) {
    size_t nNew = 0;
    for (uint32_t n = 0; n < nSectors; ++n) {
        // Sectors already in the map are overwritten in place and do not count toward the limit.
        nNew += m_sectors.count(SectorIndex(dwAddress, n)) == 0 ? 1 : 0;
    }
    if (m_sectors.size() + nNew > kMaxSectors) {
        return false;
    }
    for (uint32_t n = 0; n < nSectors; ++n) {
        Sector& sector = m_sectors[SectorIndex(dwAddress, n)];
        std::memcpy(sector.data(), pData + size_t(n) * kSector, kSector);
    }
    return true;
}

void ImageStore::Read(uint32_t dwAddress, uint8_t* pData, uint32_t nSectors) const {
    for (uint32_t n = 0; n < nSectors; ++n) {
        uint8_t* pOut = pData + size_t(n) * kSector;
        const auto it = m_sectors.find(SectorIndex(dwAddress, n));
        if (it == m_sectors.end()) {
            std::fill(pOut, pOut + kSector, uint8_t{0});
        } else {
            std::memcpy(pOut, it->second.data(), kSector);
        }
    }
}

} // namespace zorn::sim
