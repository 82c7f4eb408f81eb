// AG_AllReg, AG_RegAcc and the register view's get and set functions.

#include "DriverContext.hpp"

#include <cstring>

namespace zorn::debugger {

namespace {

constexpr uint32_t kRegA = 20;
constexpr uint32_t kRegDptr = 24;
constexpr uint32_t kRegPc = 0x500;
constexpr uint32_t kResultRefused = 1;
constexpr uint32_t kResultUnsupported = 3;
constexpr uint32_t kViewNothing = 0x4;
constexpr uint32_t kViewRefresh = 0x8;
constexpr uint32_t kResultFailed = 1;
// The four register banks in data memory, and the SFRs (data prefix, offsets 0x80-0xFF).
constexpr uint32_t kBanksAddress = 0xF0000000;
constexpr uint32_t kBanksSize = 0x20;
constexpr uint32_t kSfrAddress = 0xF0000000;

// The single-byte registers in the SFR area (DPTR goes as a pair).
struct SfrField {
    uint8_t protocol::RegisterImage::*pValue;
    uint8_t nSfr;
};
constexpr SfrField kSfrFields[] = {{&protocol::RegisterImage::SP, protocol::kSfrSp},
                                   {&protocol::RegisterImage::PSW, protocol::kSfrPsw},
                                   {&protocol::RegisterImage::A, protocol::kSfrAcc},
                                   {&protocol::RegisterImage::B, protocol::kSfrB}};

template <typename T> T ValueAt(const void* pValue) {
    T value{};
    std::memcpy(&value, pValue, sizeof value);
    return value;
}

} // namespace

bool DriverContext::ReadRegisters() {
    if (bRegsValid || bRunning) {
        return true;
    }
    protocol::RegisterImage image{};
    if (!ReadProgramCounter() || m_comm.TransferRegisters(image, 0) != 0) {
        return false;
    }
    image.PC = m_regs.PC;
    m_regs = image;
    return true;
}

bool DriverContext::ReadProgramCounter() {
    uint16_t wPc = 0;
    if (m_comm.ReadState(protocol::kStateProgramCounter, wPc) != 0) {
        return false;
    }
    m_regs.PC = 0xFF000000u | wPc;
    m_dwCurPc = m_regs.PC;
    return true;
}

bool DriverContext::ChangeRegisters(const std::function<void(protocol::RegisterImage&)>& change) {
    using protocol::kPswBankMask;
    // What the target holds now, not what was read before: memory writes may have changed any
    // register since.
    protocol::RegisterImage target{};
    bool bOk = m_comm.TransferRegisters(target, 0) == 0;
    target.PC = m_regs.PC; // the transfer does not carry it
    protocol::RegisterImage wanted = target;
    change(wanted);
    const uint32_t dwBank = kBanksAddress | (target.PSW & kPswBankMask);
    const auto write = [&](int32_t nSpace, uint32_t dwAddress, const uint8_t* pBytes,
                           uint32_t dwCount) {
        m_comm.SetMemorySpace(nSpace);
        bOk = bOk && m_comm.WriteMemory(dwAddress, pBytes, dwCount) == 0;
    };
    for (uint32_t n = 0; n < sizeof wanted.R; ++n) {
        if (wanted.R[n] != target.R[n]) {
            write(protocol::kSpaceData, dwBank + n, &wanted.R[n], 1);
        }
    }
    // DPTR goes as one pair, so that it never holds half of each value.
    if (wanted.DPL != target.DPL || wanted.DPH != target.DPH) {
        const uint8_t dptr[2] = {wanted.DPL, wanted.DPH};
        write(protocol::kSpaceSfr, kSfrAddress | protocol::kSfrDpl, dptr, 2);
    }
    for (const SfrField& field : kSfrFields) {
        if (wanted.*field.pValue != target.*field.pValue) {
            write(protocol::kSpaceSfr, kSfrAddress | field.nSfr, &(wanted.*field.pValue), 1);
        }
    }
    // Another bank selected: the image shows that bank's registers. The write has been made
    // when this read fails, so the failure is the read's.
    bool bRead = true;
    if (bOk && (wanted.PSW & kPswBankMask) != (target.PSW & kPswBankMask)) {
        m_comm.SetMemorySpace(protocol::kSpaceData);
        bRead = m_comm.ReadMemory(kBanksAddress | (wanted.PSW & kPswBankMask), wanted.R,
                                  sizeof wanted.R) == 0;
    }
    m_comm.SetMemorySpace(protocol::kSpaceData);
    // The banks are data memory too: what the shadow holds of them is now out of date.
    m_shadow.ShadowInvalidate(kBanksAddress, kBanksSize);
    if (!bOk || !bRead) {
        bRegsValid = false;
        PrintError(bOk ? "Register write done, but reading the new bank failed."
                       : "Register write failed.");
        return false;
    }
    m_regs = wanted;
    if (wanted.PC != target.PC) {
        // The PC only moves the start of the next run; no command carries it to the target.
        m_dwCurPc = wanted.PC;
    }
    return true;
}

uint32_t DriverContext::AllReg(uint32_t nCode, void*) {
    std::lock_guard lock(m_targetMutex);
    uint32_t dwResult = 0;
    if (bLinkLost || RunningRefuses(kFeatureRegistersWhileRunning)) {
        dwResult = kResultRefused;
    } else if (static_cast<uint16_t>(nCode) == 1) {
        dwResult = ReadRegisters() ? 0 : kResultFailed;
    } else if (static_cast<uint16_t>(nCode) == 2) {
        // The image as it stands: what differs from the target is written.
        const protocol::RegisterImage image = m_regs;
        if (ChangeRegisters([&image](protocol::RegisterImage& regs) { regs = image; })) {
            bRegsValid = true;
        } else {
            dwResult = kResultFailed;
        }
    } else {
        dwResult = kResultUnsupported;
    }
    ApplyExitRule();
    return dwResult;
}

uint32_t DriverContext::RegAcc(uint32_t nCode, uint32_t nRegister, void* pValue) {
    std::lock_guard lock(m_targetMutex);
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    uint32_t dwResult = 0;
    if (bLinkLost || RunningRefuses(kFeatureRegistersWhileRunning)) {
        dwResult = kResultRefused;
    } else if (wCode == 1) {
        // A failed read is answered as such; the value is the last one read.
        dwResult = ReadRegisters() ? 0 : kResultFailed;
        if (nRegister < 8) {
            std::memcpy(pValue, &m_regs.R[nRegister], 1);
        } else if (nRegister == kRegA) {
            std::memcpy(pValue, &m_regs.A, 1);
        } else if (nRegister == kRegDptr) {
            const uint16_t wDptr = static_cast<uint16_t>(m_regs.DPH * 256 + m_regs.DPL);
            std::memcpy(pValue, &wDptr, sizeof wDptr);
        } else if (nRegister == kRegPc) {
            std::memcpy(pValue, &m_regs.PC, sizeof m_regs.PC);
        }
    } else if (wCode == 2 && nRegister == kRegPc) {
        // The PC only moves the start of the next run; no command carries it to the target.
        m_dwCurPc = ValueAt<uint32_t>(pValue);
        m_regs.PC = m_dwCurPc;
    } else if (wCode == 2 && (nRegister < 8 || nRegister == kRegA || nRegister == kRegDptr)) {
        const bool bWritten = ChangeRegisters([&](protocol::RegisterImage& image) {
            if (nRegister < 8) {
                image.R[nRegister] = ValueAt<uint8_t>(pValue);
            } else if (nRegister == kRegA) {
                image.A = ValueAt<uint8_t>(pValue);
            } else {
                const uint16_t wDptr = ValueAt<uint16_t>(pValue);
                image.DPL = static_cast<uint8_t>(wDptr);
                image.DPH = static_cast<uint8_t>(wDptr >> 8);
            }
        });
        dwResult = bWritten ? 0 : kResultFailed;
    } else if (wCode == 2) {
        // Other register numbers have nothing to write.
    } else {
        dwResult = kResultUnsupported;
    }
    ApplyExitRule();
    return dwResult;
}

uint32_t DriverContext::ViewGet(agdi::RegisterItem* pItem, int nCode) {
    std::lock_guard lock(m_targetMutex);
    if (bLinkLost) {
        return 0;
    }
    const uint32_t dwKind = static_cast<uint32_t>(nCode) >> 28;
    if (dwKind == kViewNothing) {
        return 0;
    }
    if (dwKind == kViewRefresh) {
        ReadRegisters();
        m_viewRegs = m_regs;
        if (m_pHostPc) {
            *m_pHostPc = m_viewRegs.PC;
        }
        ApplyExitRule();
        return 0;
    }
    return RegisterView::ReadItem(m_viewRegs, *pItem);
}

int DriverContext::ViewSet(agdi::RegisterItem* pItem, const void* pValue) {
    std::lock_guard lock(m_targetMutex);
    if (bLinkLost || bRunning) {
        return 0;
    }
    // An item without a value changes nothing.
    protocol::RegisterImage probe = m_viewRegs;
    if (!RegisterView::WriteItem(probe, *pItem, pValue)) {
        return 0;
    }
    int nResult = 1;
    if (pItem->bPc) {
        m_regs.PC = probe.PC;
        m_dwCurPc = probe.PC;
    } else if (!ChangeRegisters([&](protocol::RegisterImage& image) {
                   RegisterView::WriteItem(image, *pItem, pValue);
               })) {
        nResult = 0;
    }
    // After a bank switch the working image holds the new bank's R0-R7; the view shows them.
    m_viewRegs = m_regs;
    ApplyExitRule();
    return nResult;
}

} // namespace zorn::debugger
