// AG_MemAcc and AG_MemAtt: address decoding, chunking, the xdata windows and the per-space
// transfers.

#include "DriverContext.hpp"

#include <algorithm>
#include <cstring>

namespace zorn::debugger {

namespace {

constexpr uint32_t kChunk = 256;
constexpr uint32_t kChunkFailed = 1;
constexpr uint32_t kXdataLowEnd = 0x1000;
constexpr uint32_t kXdataSysStart = 0x4000;
constexpr uint32_t kXdataSysEnd = 0x4100;
constexpr uint32_t kCodeEnd = 0x8000;
constexpr uint32_t kRegisterBanksEnd = 0x20;
// Data (with the SFRs) and idata end at offset 0xFF.
constexpr uint32_t kByteSpaceEnd = 0x100;

constexpr uint32_t kMemRead = 1;
constexpr uint32_t kMemWrite = 2;
constexpr uint32_t kMemWriteCode = 3;
constexpr uint32_t kMemReadCode = 4;
constexpr uint32_t kResultReadFailed = 2;
constexpr uint32_t kResultUnsupported = 3;
constexpr uint32_t kResultWriteFailed = 5;
constexpr uint32_t kResultRefused = 1;

uint8_t PrefixOf(uint32_t dwAddress) {
    return static_cast<uint8_t>(dwAddress >> 24);
}

// The emulator's space code for a prefix (SFRs are chosen by offset).
int32_t SpaceOf(uint8_t nPrefix) {
    switch (nPrefix) {
    case agdi::kPrefixData:
        return protocol::kSpaceData;
    case agdi::kPrefixIdata:
        return protocol::kSpaceIdata;
    case agdi::kPrefixCode:
        return protocol::kSpaceCode;
    default:
        return protocol::kSpaceXdata;
    }
}

uint32_t FailedAt(uint8_t nPrefix, uint32_t dwAddress) {
    return dwAddress | (uint32_t(nPrefix) << 24);
}

// Whether a write reaches what the register image holds: the register banks (data or idata
// below 0x20) or one of the SFRs SP, DPL, DPH, PSW, ACC and B.
bool WritesRegisters(uint8_t nPrefix, uint32_t dwOffset, uint32_t dwCount) {
    if (nPrefix == agdi::kPrefixIdata) {
        return dwOffset < kRegisterBanksEnd;
    }
    if (nPrefix != agdi::kPrefixData) {
        return false;
    }
    constexpr uint8_t kRegisterSfrs[] = {protocol::kSfrSp,  protocol::kSfrDpl, protocol::kSfrDph,
                                         protocol::kSfrPsw, protocol::kSfrAcc, protocol::kSfrB};
    const uint32_t dwFirst = dwOffset & 0xFF;
    const uint32_t dwEnd = std::min<uint32_t>(dwFirst + dwCount, 0x100);
    return dwFirst < kRegisterBanksEnd ||
           std::any_of(std::begin(kRegisterSfrs), std::end(kRegisterSfrs),
                       [&](uint8_t nSfr) { return nSfr >= dwFirst && nSfr < dwEnd; });
}

// How many of `dwCount` bytes from the address lie in its space. Data and idata have 256
// bytes: a longer request would run on past 0xFF into offsets their commands cannot carry.
uint32_t BytesInSpace(uint32_t dwAddress, uint32_t dwCount) {
    const uint8_t nPrefix = PrefixOf(dwAddress);
    if (nPrefix != agdi::kPrefixData && nPrefix != agdi::kPrefixIdata) {
        return dwCount;
    }
    const uint32_t dwOffset = dwAddress & 0xFFFF;
    return dwOffset >= kByteSpaceEnd ? 0 : std::min(dwCount, kByteSpaceEnd - dwOffset);
}

} // namespace

uint32_t DriverContext::MemAcc(uint32_t nCode, uint8_t* pBuffer, agdi::MemoryRange* pRange,
                               uint32_t dwCount) {
    std::lock_guard lock(m_targetMutex);
    if (bLinkLost || RunningRefuses(kFeatureMemoryWhileRunning)) {
        ApplyExitRule();
        return kResultRefused;
    }
    if (!m_hwndHost) {
        return 0;
    }
    if (m_bShadowStale) {
        InvalidateAfterRun();
    }
    uint32_t dwResult = 0;
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    const uint32_t dwAddress = pRange->dwAddress;
    const uint32_t dwCode = (dwAddress & 0x00FFFFFF) | 0xFF000000;
    switch (wCode) {
    case kMemRead:
    case kMemReadCode:
        pRange->dwErrorAddress =
            ReadRequest(wCode == kMemRead ? dwAddress : dwCode, pBuffer, dwCount);
        dwResult = pRange->dwErrorAddress ? kResultReadFailed : 0;
        break;
    case kMemWrite:
    case kMemWriteCode:
        pRange->dwErrorAddress =
            WriteRequest(wCode == kMemWrite ? dwAddress : dwCode, pBuffer, dwCount);
        dwResult = pRange->dwErrorAddress ? kResultWriteFailed : 0;
        break;
    default:
        dwResult = kResultUnsupported;
        break;
    }
    if (dwResult != 0) {
        bLinkLost = true;
        char szLine[48];
        std::snprintf(szLine, sizeof szLine, "EVal:%u,cd:%u ", dwResult, unsigned(wCode));
        platform::Host().DebugOutput(szLine);
        PrintError("Commdev disconnected.");
    }
    ApplyExitRule();
    return dwResult;
}

uint32_t DriverContext::MemAtt(uint32_t nCode, uint32_t dwAttribute, agdi::MemoryRange* pRange) {
    std::lock_guard lock(m_targetMutex);
    if (bLinkLost || RunningRefuses(kFeatureMemoryWhileRunning)) {
        ApplyExitRule();
        return kResultRefused;
    }
    switch (static_cast<uint16_t>(nCode)) {
    case 1:
        m_shadow.ShadowMap(pRange->dwAddress, pRange->dwLength,
                           static_cast<uint16_t>(dwAttribute ? dwAttribute : 7));
        pRange->dwErrorAddress = 0;
        break;
    case 2:
        pRange->pAttribute = m_shadow.ShadowAttr(pRange->dwAddress);
        break;
    default:
        break;
    }
    ApplyExitRule();
    return 0;
}

uint32_t DriverContext::ReadRequest(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwCount) {
    // Bytes past the end of data or idata have no memory: they read as zeros.
    const uint32_t dwInSpace = BytesInSpace(dwAddress, dwCount);
    std::memset(pBuffer + dwInSpace, 0, dwCount - dwInSpace);
    dwCount = dwInSpace;
    uint32_t dwError = 0;
    for (uint32_t dwDone = 0; dwDone < dwCount;) {
        const uint32_t n = std::min(kChunk, dwCount - dwDone);
        dwError |= ReadChunk(dwAddress + dwDone, pBuffer + dwDone, n);
        // Position and address advance by the whole chunk, whatever part was transferred.
        dwDone += n;
    }
    return dwError;
}

uint32_t DriverContext::ReadChunk(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwCount) {
    const uint8_t nPrefix = PrefixOf(dwAddress);
    const uint32_t dwOffset = dwAddress & 0xFFFF;
    const uint32_t o8 = dwAddress & 0xFF;
    const uint32_t dwBase = dwAddress & 0xFFFF0000;
    switch (nPrefix) {
    case agdi::kPrefixData: {
        if (o8 >= 0x80) {
            return TransferSfr(dwAddress, pBuffer, std::min(dwCount, 0x100 - o8), false);
        }
        if (o8 + dwCount <= 0x80) {
            return ReadSpace(nPrefix, dwAddress, pBuffer, dwCount);
        }
        const uint32_t nData = 0x80 - o8;
        // The first failing command ends the transfer and its code is passed up unchanged.
        if (const uint32_t dwResult = ReadSpace(nPrefix, dwAddress, pBuffer, nData)) {
            return dwResult;
        }
        return TransferSfr((dwAddress & ~0xFFu) | 0x80, pBuffer + nData,
                           std::min(o8 + dwCount, 0x100u) - 0x80, false);
    }
    case agdi::kPrefixIdata:
        return ReadSpace(nPrefix, dwAddress, pBuffer, std::min(dwCount, 0x100 - o8));
    case agdi::kPrefixXdata:
    case agdi::kPrefixXdataReadOnly:
        std::memset(pBuffer, 0, dwCount);
        if (dwOffset < kXdataLowEnd) {
            return ReadSpace(nPrefix, dwAddress, pBuffer,
                             std::min(dwCount, kXdataLowEnd - dwOffset));
        }
        if (dwOffset >= kXdataSysStart && dwOffset < kXdataSysEnd) {
            return ReadSpace(nPrefix, dwAddress, pBuffer,
                             std::min(dwCount, kXdataSysEnd - dwOffset));
        }
        if (dwOffset < kXdataSysStart && dwOffset + dwCount >= kXdataSysStart) {
            // The gap between the windows reads as zeros; the system window follows it.
            const uint32_t nGap = kXdataSysStart - dwOffset;
            const uint32_t nRest = dwOffset + dwCount - kXdataSysStart;
            return nRest ? ReadSpace(nPrefix, dwBase | kXdataSysStart, pBuffer + nGap, nRest) : 0;
        }
        return 0;
    case agdi::kPrefixCode:
        if (dwOffset >= kCodeEnd) {
            std::memset(pBuffer, 0, dwCount);
            return 0;
        }
        // The part past the end of code space reads as zeros, as a request that starts there.
        if (dwCount > kCodeEnd - dwOffset) {
            std::memset(pBuffer + (kCodeEnd - dwOffset), 0, dwCount - (kCodeEnd - dwOffset));
        }
        return ReadSpace(nPrefix, dwAddress, pBuffer, std::min(dwCount, kCodeEnd - dwOffset));
    case agdi::kPrefixNone:
        return 0;
    default:
        return kChunkFailed;
    }
}

uint32_t DriverContext::ReadSpace(uint8_t nPrefix, uint32_t dwAddress, uint8_t* pBuffer,
                                  uint32_t dwCount) {
    if (m_shadow.ShadowFetch(pBuffer, dwAddress, dwCount)) {
        return 0;
    }
    if (nPrefix == agdi::kPrefixCode) {
        std::memset(pBuffer, 0, dwCount);
    }
    m_comm.SetMemorySpace(SpaceOf(nPrefix));
    return m_comm.ReadMemory(dwAddress, pBuffer, dwCount) == 0 ? 0 : FailedAt(nPrefix, dwAddress);
}

uint32_t DriverContext::WriteSpace(uint8_t nPrefix, uint32_t dwAddress, const uint8_t* pBuffer,
                                   uint32_t dwCount) {
    m_comm.SetMemorySpace(SpaceOf(nPrefix));
    return m_comm.WriteMemory(dwAddress, pBuffer, dwCount) == 0 ? 0 : FailedAt(nPrefix, dwAddress);
}

// SFRs go one byte per command, from the highest address down. A read lands in a scratch area
// and reaches the caller only when every byte was read.
uint32_t DriverContext::TransferSfr(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwCount,
                                    bool bWrite) {
    uint8_t scratch[0x80] = {};
    m_comm.SetMemorySpace(protocol::kSpaceSfr);
    for (uint32_t i = dwCount; i-- > 0;) {
        const int32_t nResult = bWrite ? m_comm.WriteMemory(dwAddress + i, pBuffer + i, 1)
                                       : m_comm.ReadMemory(dwAddress + i, scratch + i, 1);
        if (nResult != 0) {
            return FailedAt(agdi::kPrefixData, dwAddress);
        }
    }
    if (!bWrite) {
        std::memcpy(pBuffer, scratch, dwCount);
    }
    return 0;
}

uint32_t DriverContext::WriteRequest(uint32_t dwAddress, const uint8_t* pBuffer, uint32_t dwCount) {
    const uint8_t nPrefix = PrefixOf(dwAddress);
    if (WritesRegisters(nPrefix, dwAddress & 0xFFFF, dwCount)) {
        bRegsValid = false;
    }
    // Flash is written only by the flash download; an address without a space has nothing to
    // write, and nothing of it may reach the shadow (whose code pages it would otherwise name).
    if (nPrefix == agdi::kPrefixCode || nPrefix == agdi::kPrefixNone) {
        return 0;
    }
    // Bytes past the end of data or idata are dropped.
    dwCount = BytesInSpace(dwAddress, dwCount);
    uint32_t dwError = 0;
    for (uint32_t dwDone = 0; dwDone < dwCount;) {
        const uint32_t n = std::min(kChunk, dwCount - dwDone);
        dwError |= WriteChunk(dwAddress + dwDone, pBuffer + dwDone, n);
        dwDone += n;
    }
    if (dwError == 0) {
        m_shadow.ShadowStore(pBuffer, dwAddress, dwCount);
    } else {
        m_shadow.ShadowInvalidate(dwAddress, dwCount);
        PrintHost("write fail.\n");
    }
    return dwError;
}

uint32_t DriverContext::WriteChunk(uint32_t dwAddress, const uint8_t* pBuffer, uint32_t dwCount) {
    const uint8_t nPrefix = PrefixOf(dwAddress);
    const uint32_t dwOffset = dwAddress & 0xFFFF;
    const uint32_t o8 = dwAddress & 0xFF;
    uint8_t* pWritable = const_cast<uint8_t*>(pBuffer);
    switch (nPrefix) {
    case agdi::kPrefixData: {
        if (o8 >= 0x80) {
            return TransferSfr(dwAddress, pWritable, std::min(dwCount, 0x100 - o8), true);
        }
        if (o8 + dwCount <= 0x80) {
            return WriteSpace(nPrefix, dwAddress, pBuffer, dwCount);
        }
        const uint32_t nData = 0x80 - o8;
        // The first failing command ends the transfer and its code is passed up unchanged.
        if (const uint32_t dwResult = WriteSpace(nPrefix, dwAddress, pBuffer, nData)) {
            return dwResult;
        }
        return TransferSfr((dwAddress & ~0xFFu) | 0x80, pWritable + nData,
                           std::min(o8 + dwCount, 0x100u) - 0x80, true);
    }
    case agdi::kPrefixIdata:
        return WriteSpace(nPrefix, dwAddress, pBuffer, std::min(dwCount, 0x100 - o8));
    case agdi::kPrefixXdata:
        if (dwOffset < kXdataLowEnd) {
            return WriteSpace(nPrefix, dwAddress, pBuffer,
                              std::min(dwCount, kXdataLowEnd - dwOffset));
        }
        if (dwOffset >= kXdataSysStart && dwOffset < kXdataSysEnd) {
            return WriteSpace(nPrefix, dwAddress, pBuffer,
                              std::min(dwCount, kXdataSysEnd - dwOffset));
        }
        if (dwOffset < kXdataSysStart && dwOffset + dwCount > kXdataSysStart) {
            // Like the read: the gap has no memory, the part in the system window is written,
            // so that the shadow's copy of the window agrees with the target.
            const uint32_t nGap = kXdataSysStart - dwOffset;
            return WriteSpace(nPrefix, (dwAddress & 0xFFFF0000) | kXdataSysStart, pBuffer + nGap,
                              dwOffset + dwCount - kXdataSysStart);
        }
        return 0;
    default:
        return kChunkFailed;
    }
}

} // namespace zorn::debugger
