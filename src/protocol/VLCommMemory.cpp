// Chunked memory transfers and the register transfer of VLCommInterface.

#include "VLCommInterface.hpp"

#include "ChunkWalk.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorn::protocol {

namespace {

constexpr uint8_t kOpReadMemory = 0x28;
constexpr uint8_t kOpWriteMemory = 0x2A;
constexpr uint32_t kReadChunkSectors = 4;
constexpr uint32_t kWriteChunkSectors = 8;
constexpr int32_t kResultNothingToWrite = 1;
constexpr int32_t kKindByteAddressed = 5;

// Data address of the SFR image and of the register banks (prefix 0xF0: data and SFR).
constexpr uint32_t kSfrImageAddress = 0xF0000080;
constexpr uint32_t kSfrImageSize = 128;
constexpr uint32_t kBanksAddress = 0xF0000000;
constexpr uint32_t kBanksSize = 32;
constexpr uint32_t kSfrBase = 0xF0000000;

// The SFRs a register write sends, as runs of neighbouring addresses: SP, DPL and DPH in one
// transfer, PSW, ACC and B one each. Nothing else is written back: port latches, SBUF and
// write-to-clear flags would change the target if they were.
struct SfrRun {
    uint8_t nFirst;
    uint8_t nCount;
};
constexpr SfrRun kRegisterSfrs[] = {{kSfrSp, 3}, {kSfrPsw, 1}, {kSfrAcc, 1}, {kSfrB, 1}};

// A read-ahead chunk grows with the request, so one block serves the reads that follow.
uint32_t ReadAheadSectors(uint32_t dwLength) {
    if (dwLength < 0x800) {
        return 4;
    }
    if (dwLength < 0x1000) {
        return 8;
    }
    return dwLength < 0x2000 ? 16 : 32;
}

} // namespace

int32_t VLCommInterface::ReadMemory(uint32_t dwAddress, uint8_t* pDestination, uint32_t dwLength) {
    if (dwLength == 0 || !pDestination) {
        return kResultInvalidArgument;
    }
    const int32_t nSpace = m_nMemorySpace;
    const bool bCached = nSpace != kSpaceSfr && m_pShadow;
    uint32_t nChunkSectors = kReadChunkSectors;
    uint32_t dwToRead = dwLength;
    if (m_pShadow && (nSpace == kSpaceXdata || nSpace == kSpaceCode) &&
        m_pShadow->ReadAhead(nSpace)) {
        nChunkSectors = ReadAheadSectors(dwLength);
        // Never less than asked for: a request beyond one read-ahead chunk reads on in chunks.
        dwToRead = std::max(dwLength, nChunkSectors * kSectorSize);
    }
    std::vector<uint8_t> buffer(nChunkSectors * kSectorSize);
    std::vector<uint8_t> requested(dwLength);
    const uint32_t dwStep =
        (m_nTargetKind == 3 || m_nTargetKind == 5 || m_nTargetKind == 6) ? kSectorSize : 1;
    const int32_t nResult =
        ForEachChunk(dwAddress & 0xFFFF, dwToRead, nChunkSectors, dwStep, [&](const Chunk& chunk) {
            // The shadow is addressed like the device, with the request's prefix.
            const uint32_t dwShadow = (dwAddress & 0xFFFF0000) + chunk.dwDevice;
            const CommandBlock block = CommandBlock(kFamilyControl, kOpReadMemory)
                                           .Dword32(kByteAddress, chunk.dwDevice)
                                           .Byte(kByteSpace, static_cast<uint8_t>(nSpace))
                                           .Word16(kByteMode, static_cast<uint16_t>(chunk.dwBytes));
            std::fill(buffer.begin(), buffer.end(), 0xFF);
            // The padding after the chunk's bytes may stay away; the bytes themselves may not.
            const int32_t nSent =
                Exchange(block, usb::kDirectionIn, buffer.data(), chunk.nSectors * kSectorSize,
                         chunk.dwBytes, kDataTimeoutSeconds, kCommandTries);
            if (nSent != kResultOk) {
                if (bCached) {
                    m_pShadow->ShadowInvalidate(dwShadow, chunk.dwBytes);
                }
                return nSent;
            }
            if (bCached) {
                m_pShadow->ShadowStore(buffer.data(), dwShadow, chunk.dwBytes);
            }
            if (chunk.dwDone < dwLength) {
                std::memcpy(requested.data() + chunk.dwDone, buffer.data(),
                            std::min(chunk.dwBytes, dwLength - chunk.dwDone));
            }
            return kResultOk;
        });
    if (nResult != kResultOk) {
        return nResult;
    }
    if (!bCached || !m_pShadow->ShadowFetch(pDestination, dwAddress, dwLength)) {
        std::memcpy(pDestination, requested.data(), dwLength);
    }
    return kResultOk;
}

int32_t VLCommInterface::WriteMemory(uint32_t dwAddress, const uint8_t* pSource,
                                     uint32_t dwLength) {
    if (!pSource) {
        return kResultInvalidArgument;
    }
    if (dwLength == 0) {
        return kResultNothingToWrite;
    }
    std::vector<uint8_t> buffer(kWriteChunkSectors * kSectorSize);
    const uint8_t nFamily = m_nTargetKind == kKindByteAddressed ? kFamilyControl : kFamilyImage;
    const uint32_t dwStep = (m_nTargetKind == 3 || m_nTargetKind == 5) ? kSectorSize : 1;
    return ForEachChunk(
        dwAddress & 0xFFFF, dwLength, kWriteChunkSectors, dwStep, [&](const Chunk& chunk) {
            const CommandBlock block = CommandBlock(nFamily, kOpWriteMemory)
                                           .Dword32(kByteAddress, chunk.dwDevice)
                                           .Byte(kByteSpace, static_cast<uint8_t>(m_nMemorySpace))
                                           .Word16(kByteMode, static_cast<uint16_t>(chunk.dwBytes));
            std::fill(buffer.begin(), buffer.end(), 0xFF);
            std::memcpy(buffer.data(), pSource + chunk.dwDone, chunk.dwBytes);
            return SendCommand(block, usb::kDirectionOut, buffer.data(),
                               chunk.nSectors * kSectorSize, kDataTimeoutSeconds);
        });
}

int32_t VLCommInterface::TransferMemory(uint8_t* pBuffer, uint32_t dwAddress, uint32_t dwLength,
                                        int nDirection) {
    return nDirection ? WriteMemory(dwAddress, pBuffer, dwLength)
                      : ReadMemory(dwAddress, pBuffer, dwLength);
}

int32_t VLCommInterface::TransferRegisters(RegisterImage& image, int nDirection) {
    int32_t nResult = nDirection == 0 ? ReadRegisterSet(image) : WriteRegisterSet(image);
    // The banks are data space, and so is what follows a register transfer, even a failed one.
    SetMemorySpace(kSpaceData);
    return nResult;
}

int32_t VLCommInterface::ReadRegisterSet(RegisterImage& image) {
    uint8_t sfr[kSfrImageSize] = {};
    SetMemorySpace(kSpaceSfr);
    int32_t nResult = ReadMemory(kSfrImageAddress, sfr, kSfrImageSize);
    if (nResult != kResultOk) {
        return nResult;
    }
    const auto at = [&sfr](uint8_t nSfr) { return sfr[nSfr - 0x80]; };
    image.SP = at(kSfrSp);
    image.DPL = at(kSfrDpl);
    image.DPH = at(kSfrDph);
    image.PSW = at(kSfrPsw);
    image.A = at(kSfrAcc);
    image.B = at(kSfrB);
    uint8_t banks[kBanksSize] = {};
    SetMemorySpace(kSpaceData);
    nResult = ReadMemory(kBanksAddress, banks, kBanksSize);
    if (nResult == kResultOk) {
        std::memcpy(image.R, banks + (image.PSW & kPswBankMask), sizeof image.R);
    }
    return nResult;
}

int32_t VLCommInterface::WriteRegisterSet(const RegisterImage& image) {
    uint8_t sfr[0x80] = {};
    const auto at = [&sfr](uint8_t nSfr) -> uint8_t& { return sfr[nSfr - 0x80]; };
    at(kSfrSp) = image.SP;
    at(kSfrDpl) = image.DPL;
    at(kSfrDph) = image.DPH;
    at(kSfrPsw) = image.PSW;
    at(kSfrAcc) = image.A;
    at(kSfrB) = image.B;
    SetMemorySpace(kSpaceSfr);
    for (const SfrRun& run : kRegisterSfrs) {
        const int32_t nResult = WriteMemory(kSfrBase | run.nFirst, &at(run.nFirst), run.nCount);
        if (nResult != kResultOk) {
            return nResult;
        }
    }
    SetMemorySpace(kSpaceData);
    return WriteMemory(kBanksAddress + (image.PSW & kPswBankMask), image.R, sizeof image.R);
}

} // namespace zorn::protocol
