#pragma once
// Splits a transfer into chunks of whole 512-byte sectors, one command block each.

#include <algorithm>
#include <cstdint>

namespace zorn::protocol {

constexpr uint32_t kSectorSize = 512;

constexpr uint32_t SectorsFor(uint32_t dwBytes) {
    return (dwBytes + kSectorSize - 1) / kSectorSize;
}

// One chunk of a transfer: its device address, its offset in the transfer, its whole sectors
// and the bytes of the transfer it carries.
struct Chunk {
    uint32_t dwDevice;
    uint32_t dwDone;
    uint32_t nSectors;
    uint32_t dwBytes;
};

// Walks `dwTotal` bytes from device address `dwDevice` in chunks of at most `nChunkSectors`
// sectors; the device address moves on by `dwStep` per sector. Stops at the first chunk whose
// `transfer` fails and gives its code; 0 when all succeed.
template <typename Transfer>
int32_t ForEachChunk(uint32_t dwDevice, uint32_t dwTotal, uint32_t nChunkSectors, uint32_t dwStep,
                     Transfer transfer) {
    Chunk chunk{dwDevice, 0, 0, 0};
    for (uint32_t nLeft = SectorsFor(dwTotal); nLeft > 0; nLeft -= chunk.nSectors) {
        chunk.nSectors = std::min(nChunkSectors, nLeft);
        chunk.dwBytes = std::min(chunk.nSectors * kSectorSize, dwTotal - chunk.dwDone);
        if (const int32_t nResult = transfer(chunk); nResult != 0) {
            return nResult;
        }
        chunk.dwDone += chunk.dwBytes;
        chunk.dwDevice += chunk.nSectors * dwStep;
    }
    return 0;
}

} // namespace zorn::protocol
