// µVision's Load: item 19 connects, brings the emulator up, checks the chip, erases the flash and
// writes the option registers; item 20 programs the blocks the host hands over and the option
// block, and verifies the flash by its checksum.

#include "DriverContext.hpp"

#include <string>

namespace zorn::debugger {

namespace {

// Target kind that each flash erase and write selects, always followed by choosing the code space.
constexpr int32_t kTargetKindFlash = 5;
// EndDownloadControl sends this control code on every exit path of the download and waits
// kAfterControlMs only when the emulator accepts it.
constexpr uint8_t kControlDownloadEnd = 7;
constexpr uint32_t kAfterControlMs = 10;
constexpr uint16_t kRegDeviceCode = 0x400D;
constexpr uint16_t kRegMtp = 0x4004;
// Job codes for Progress: open shows a label at 0, set moves the bar, close takes it down.
constexpr uint32_t kProgressOpen = 1;
constexpr uint32_t kProgressClose = 2;
constexpr uint32_t kProgressSet = 3;

// KM4012, KM4032, KM3001 and KM4002 take the alternate reset after the erase.
bool NeedsAlternateReset(uint32_t nChipType) {
    return nChipType == 2 || nChipType == 4 || nChipType == 5 || nChipType == 6;
}

// KM4025, KM2012 and KM2022 get their 16 KB mode through register 0x4004.
bool HasMtpRegister(uint32_t nChipType) {
    return nChipType == kChipKm4025 || nChipType == kChipKm2012 || nChipType == kChipKm2022;
}

// A device code byte with one of these values only prints a warning in CheckTargetChip; the check
// still succeeds.
bool IsUnprogrammedCode(uint8_t nCode) {
    return nCode == 0x00 || nCode == 0x55 || nCode == 0xAA || nCode == 0xFF;
}

// A project whose option file was refused has no option words: loading it would flash the chip
// with options nobody chose.
std::string refusedOptionsText(const ProjectState& project) {
    return "Programming failed. No option words to write: " + project.szOptionsRefused;
}

} // namespace

// The percent is clamped to 100, so a host total smaller than the bytes written never shows more
// than a full bar.
void DriverContext::Progress(uint32_t nJob, uint32_t nPercent, const char* szLabel) {
    agdi::ProgressRecord record{nJob, std::min<uint32_t>(nPercent, 100), 0, 100, szLabel};
    CallHost(agdi::kCallbackProgress, &record);
}

// Returns 1 whether or not the control succeeded, so FlashConnect and FlashErase can return its
// result directly as their failure code.
uint32_t DriverContext::EndDownloadControl() {
    if (m_comm.ControlTarget(kControlDownloadEnd) == protocol::kResultOk) {
        platform::Host().Sleep(kAfterControlMs);
    }
    return 1;
}

uint32_t DriverContext::FlashPrepare() {
    // Refused option words stop the load before any connection, so such a project never reaches
    // the chip.
    if (!m_project.szOptionsRefused.empty()) {
        PrintError(refusedOptionsText(m_project).c_str());
        return 1;
    }
    // A nonzero result from FlashConnect is passed up unchanged and no erase is tried.
    if (const uint32_t dwResult = FlashConnect()) {
        return dwResult;
    }
    return FlashErase();
}

uint32_t DriverContext::FlashConnect() {
    // A failed Connect returns 1 without EndDownloadControl; the later failures end the download
    // control first.
    if (Connect() != 0) {
        return 1;
    }
    PrintHost("device is connecting...\n");
    if (!BringUp()) {
        PrintError("Programming failed. Device in programming socket does not response.");
        return EndDownloadControl();
    }
    if (!CheckTargetChip()) {
        PrintError("Programming failed. This device is not supported");
        return EndDownloadControl();
    }
    return 0;
}

uint32_t DriverContext::FlashErase() {
    // With erase off, neither the erase nor the option word write happens, and FlashProgram writes
    // over whatever the flash holds.
    if (!(m_settings.dwOptFlags & kOptErase)) {
        return 0;
    }
    m_comm.SetTargetKind(kTargetKindFlash);
    m_comm.SetMemorySpace(protocol::kSpaceCode);
    if (m_comm.EraseFlash() != protocol::kResultOk) {
        PrintError("Flash Erase failed.");
        return EndDownloadControl();
    }
    PrintHost("Flash Erase Done.\n");
    if (NeedsAlternateReset(m_project.nChipType)) {
        m_comm.ResetDevice(true);
    }
    const CcfgBlock& ccfg = m_project.ccfg;
    // The 16 KB mode flag is true only for a chip with the MTP register whose project asks for it;
    // every other chip gets false.
    if (m_comm.WriteOptionWords(ccfg.wCount, ccfg.wAddress.data(), ccfg.wValue.data(),
                                HasMtpRegister(m_project.nChipType) && m_project.bMtp16k) !=
        protocol::kResultOk) {
        PrintError("Write Ccfg Parameters failed.");
        return EndDownloadControl();
    }
    PrintHost("Write Ccfg Parameters Done.\n");
    return 0;
}

// Lists each connected device, reads two identity bytes, maps them to a chip and requires it to
// equal the project's chip type; returns true only after the breakpoint is set and the device
// reset.
bool DriverContext::CheckTargetChip() {
    usb::VLDeviceManager& manager = m_comm.DeviceManager();
    const int nCount = DeviceCount();
    PrintHost("*** Successful: %d\n", nCount);
    for (int n = 0; n < nCount; ++n) {
        const char* szSerial = manager.GetSerial(n);
        char szLine[64];
        std::snprintf(szLine, sizeof szLine, "Device [%02d] Find--->SN: %s\n", n,
                      szSerial ? szSerial : "");
        PrintHost("*** Successful: %s\n", szLine);
    }
    uint8_t nFamily = 0;
    if (m_comm.ReadIdByte(0, nFamily) != protocol::kResultOk) {
        PrintHost("*** No Device\n");
        return false;
    }
    uint8_t nModel = 0;
    if (m_comm.ReadIdByte(1, nModel) != protocol::kResultOk) {
        PrintHost("*** Target not found\n");
        return false;
    }
    const uint32_t nChip =
        ChipFromIdentity(nFamily, nModel, m_project.nChipType, [this](uint8_t& nMtp) {
            return m_comm.ReadByteAt(kRegMtp, nMtp) == protocol::kResultOk;
        });
    if (nChip != m_project.nChipType) {
        PrintHost("*** Target match error.\n");
        return false;
    }
    uint8_t nCode = 0;
    if (m_comm.ReadByteAt(kRegDeviceCode, nCode) == protocol::kResultOk &&
        IsUnprogrammedCode(nCode)) {
        PrintHost("*** Invalid device\n");
    }
    // This failure prints nothing here; FlashConnect then reports the device as not supported.
    if (m_comm.SetBreakpoint(0, 1, kBpActionDownload) != protocol::kResultOk) {
        return false;
    }
    platform::Host().Sleep(1);
    m_comm.ResetDevice(false);
    return true;
}

// Returns 0 on success, 1 for refused option words, or the code of the first failing write or
// verify; the download control is ended and the link disconnected on every path.
uint32_t DriverContext::FlashProgram() {
    m_comm.ResetDevice(false);
    uint32_t dwTotal = 0;
    int32_t nResult = protocol::kResultOk;
    bool bVerified = false;
    const auto failed = [&](int32_t nCode, uint32_t dwAddress, const char* szWhat) {
        char szText[64];
        std::snprintf(szText, sizeof szText, "Flash %s Failed at %04X", szWhat, dwAddress);
        PrintError(szText);
        nResult = nCode;
    };
    // With programming on, a refused project fails before any block is written; with programming
    // off, the verify below still runs.
    if ((m_settings.dwOptFlags & kOptProgram) && !m_project.szOptionsRefused.empty()) {
        PrintError(refusedOptionsText(m_project).c_str());
        nResult = 1;
    } else if (m_settings.dwOptFlags & kOptProgram) {
        Progress(kProgressOpen, 0, "Loading...");
        auto* pBlock =
            reinterpret_cast<agdi::FlashBlockRecord*>(CallHost(agdi::kCallbackFlashBlock, nullptr));
        // The host is called with the previous block to get the next one; a null block or one with
        // a zero count ends the list. Only the low 16 bits of each start address reach the write.
        while (pBlock && pBlock->dwCount != 0) {
            m_comm.SetTargetKind(kTargetKindFlash);
            m_comm.SetMemorySpace(protocol::kSpaceCode);
            const int32_t nWrite =
                m_comm.WriteMemory(pBlock->dwStart & 0xFFFF, pBlock->pBytes, pBlock->dwCount);
            if (nWrite != protocol::kResultOk) {
                failed(nWrite, pBlock->dwStart, "Write");
                break;
            }
            dwTotal += pBlock->dwCount;
            // A host that announces no total gets a full bar rather than a division by zero.
            Progress(kProgressSet,
                     pBlock->dwTotal ? uint32_t(uint64_t(dwTotal) * 100 / pBlock->dwTotal) : 100);
            pBlock = reinterpret_cast<agdi::FlashBlockRecord*>(
                CallHost(agdi::kCallbackFlashBlock, pBlock));
        }
        // The option block is written only when every program block wrote.
        if (nResult == protocol::kResultOk) {
            const ChipLayout& layout = SelectedLayout(m_project);
            const CcfgBlock& ccfg = m_project.ccfg;
            const auto optionBlock = OptionBlockBytes(ccfg);
            // Example: a wCount of 40 with a 32-byte option block writes 32 bytes.
            const uint32_t dwCount = std::min<uint32_t>(ccfg.wCount, uint32_t(optionBlock.size()));
            // With no program blocks nothing above selected the flash; the option block must not
            // land in whatever space the last debug session left selected.
            m_comm.SetTargetKind(kTargetKindFlash);
            m_comm.SetMemorySpace(protocol::kSpaceCode);
            const int32_t nWrite =
                m_comm.WriteMemory(layout.wOptionBlock, optionBlock.data(), dwCount);
            if (nWrite != protocol::kResultOk) {
                failed(nWrite, layout.wOptionBlock, "Write");
            } else {
                Progress(kProgressSet, 100);
                // dwTotal counts program bytes only, not the option block.
                PrintHost("Flash Write Done: %d bytes programmed.\n", int(dwTotal));
                Progress(kProgressClose, 0);
            }
        }
    }
    // Verify runs only when nothing failed, including when programming was off.
    if (nResult == protocol::kResultOk && (m_settings.dwOptFlags & kOptVerify)) {
        Progress(kProgressOpen, 0, "Verifying...");
        m_comm.SetMemorySpace(protocol::kSpaceCode);
        const int32_t nVerify = m_comm.VerifyChecksum(ChecksumLastPage(m_project),
                                                      m_project.bVerifyPram, m_project.wFlashCrc);
        if (nVerify != protocol::kResultOk) {
            failed(nVerify, 0, "Verify");
        } else {
            // These two steps happen only after a matching checksum.
            m_comm.WriteIdByte(3, 16);
            m_comm.SetBreakpoint(0, 0, kBpActionDownload);
            Progress(kProgressSet, 100);
            bVerified = true;
        }
    }
    // Sent on every path, so a bar left open by a failed write is closed too.
    Progress(kProgressClose, 0);
    if (bVerified) {
        PrintHost("Flash Verify Done: %d bytes verified OK, CrcVal:0x%04x.\n", int(dwTotal),
                  m_project.wFlashCrc);
    }
    EndDownloadControl();
    Disconnect();
    // A negative result code becomes a large unsigned value.
    return static_cast<uint32_t>(nResult);
}

} // namespace zorn::debugger
