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
// The four register banks in data memory.
constexpr uint32_t kBanksAddress = 0xF0000000;
constexpr uint32_t kBanksSize = 0x20;

template <typename T> T ValueAt(const void* pValue) {
    T value{};
    std::memcpy(&value, pValue, sizeof value);
    return value;
}

} // namespace

void DriverContext::ReadRegisters() {
    if (bRegsValid || bRunning) {
        return;
    }
    ReadProgramCounter();
    m_comm.TransferRegisters(m_regs, 0);
}

void DriverContext::ReadProgramCounter() {
    uint16_t wPc = 0;
    if (m_comm.ReadState(protocol::kStateProgramCounter, wPc) == 0) {
        m_regs.PC = 0xFF000000u | wPc;
        m_dwCurPc = m_regs.PC;
    }
}

void DriverContext::WriteRegisters(const protocol::RegisterImage& image) {
    using protocol::kPswBankMask;
    protocol::RegisterImage sent = image;
    const uint8_t nOldBank = m_regs.PSW & kPswBankMask;
    const uint8_t nNewBank = image.PSW & kPswBankMask;
    if (nNewBank != nOldBank) {
        // R0-R7 of the image belong to the bank they were read from. A bank switch keeps them
        // there and takes the new bank's own registers, so that no bank is overwritten by
        // another's and the image shows the bank PSW now selects.
        m_comm.SetMemorySpace(protocol::kSpaceData);
        if (std::memcmp(image.R, m_regs.R, sizeof image.R) != 0 &&
            m_comm.WriteMemory(kBanksAddress | nOldBank, image.R, sizeof image.R) != 0) {
            m_shadow.ShadowInvalidate(kBanksAddress, kBanksSize);
            return;
        }
        if (m_comm.ReadMemory(kBanksAddress | nNewBank, sent.R, sizeof sent.R) != 0) {
            // Without the new bank's registers a write would put unknown values there.
            m_shadow.ShadowInvalidate(kBanksAddress, kBanksSize);
            return;
        }
    }
    m_regs = sent;
    m_comm.TransferRegisters(m_regs, 1);
    // The banks are data memory too: what the shadow holds of them is now out of date.
    m_shadow.ShadowInvalidate(kBanksAddress, kBanksSize);
}

uint32_t DriverContext::AllReg(uint32_t nCode, void*) {
    std::lock_guard lock(m_targetMutex);
    uint32_t dwResult = 0;
    if (bLinkLost || RunningRefuses(kFeatureRegistersWhileRunning)) {
        dwResult = kResultRefused;
    } else if (static_cast<uint16_t>(nCode) == 1) {
        ReadRegisters();
    } else if (static_cast<uint16_t>(nCode) == 2) {
        WriteRegisters(m_regs);
        bRegsValid = true;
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
        ReadRegisters();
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
    } else if (wCode == 2) {
        protocol::RegisterImage image = m_regs;
        bool bSend = true;
        if (nRegister < 8) {
            image.R[nRegister] = ValueAt<uint8_t>(pValue);
        } else if (nRegister == kRegA) {
            image.A = ValueAt<uint8_t>(pValue);
        } else if (nRegister == kRegDptr) {
            const uint16_t wDptr = ValueAt<uint16_t>(pValue);
            image.DPL = static_cast<uint8_t>(wDptr);
            image.DPH = static_cast<uint8_t>(wDptr >> 8);
        } else {
            // The PC only moves the start of the next run; the register transfer cannot carry
            // it to the target.
            if (nRegister == kRegPc) {
                m_dwCurPc = ValueAt<uint32_t>(pValue);
                m_regs.PC = m_dwCurPc;
            }
            bSend = false;
        }
        if (bSend) {
            WriteRegisters(image);
        }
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
    if (!RegisterView::WriteItem(m_viewRegs, *pItem, pValue)) {
        return 0;
    }
    WriteRegisters(m_viewRegs);
    // After a bank switch the working image holds the new bank's R0-R7; the view shows them.
    m_viewRegs = m_regs;
    ApplyExitRule();
    return 1;
}

} // namespace zorn::debugger
