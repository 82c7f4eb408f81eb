// AG_GoStep, AG_BpInfo and AG_BreakFunc. Stop and single steps are here; running with
// breakpoints (go, go-until, the slot table's installation) joins with the breakpoint support.

#include "DriverContext.hpp"

namespace zorn::debugger {

namespace {

constexpr uint16_t kGoStop = 1;
constexpr uint16_t kGoStep = 2;
constexpr uint16_t kGoUntil = 3;
constexpr uint16_t kGoRun = 4;
constexpr uint32_t kRunFeatures = kFeatureMemoryWhileRunning | kFeatureRegistersWhileRunning;
constexpr uint32_t kNoAttribute = 0x80000000;
constexpr uint16_t kBpMarks = kAttrBpActive | kAttrBpHost | kAttrBpInactive;

} // namespace

void DriverContext::InvalidateAfterRun() {
    m_shadow.ShadowInvalidate(0xF3000000, 0x100);
    m_shadow.ShadowInvalidate(0x01000000, 0x8000);
    bRegsValid = false;
}

uint32_t DriverContext::Stop() {
    bStopRequest = true;
    uint32_t dwResult = 1;
    if (bRunning) {
        dwResult = m_comm.HaltTarget() == 0 ? 1 : 0;
    }
    if (dwResult == 1) {
        bRunning = false;
    }
    if (!bRunning) {
        InvalidateAfterRun();
    }
    m_nHistCount = 0;
    return dwResult;
}

void DriverContext::StepLoop(uint32_t nCount) {
    while (nCount != 0 && !bStopRequest) {
        --nCount;
        if (m_comm.StepTarget() != 0) {
            break;
        }
    }
}

void DriverContext::AfterRun() {
    if (bLinkLost) {
        ApplyExitRule();
        return;
    }
    ReadRegisters();
    if (m_pHostPc) {
        *m_pHostPc = m_regs.PC;
    }
}

uint32_t DriverContext::GoStep(uint32_t nCode, uint32_t nCount, uint32_t*) {
    if (bLinkLost) {
        ApplyExitRule();
        return 0;
    }
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    uint32_t dwResult = 0;
    switch (wCode) {
    case kGoStop:
        dwResult = Stop();
        break;
    case kGoStep:
        m_dwFeatures &= ~kRunFeatures;
        bRunning = true;
        StepLoop(nCount);
        bStopRequest = false;
        InvalidateAfterRun();
        bRunning = false;
        m_nHistCount = 0;
        m_dwFeatures |= kRunFeatures;
        break;
    case kGoUntil:
    case kGoRun:
        PrintError("Go is not available in this driver version yet; use single steps.");
        break;
    default:
        break;
    }
    AfterRun();
    return dwResult;
}

uint32_t DriverContext::BpInfo(uint32_t nCode, uint32_t* pAddress) {
    uint32_t dwResult = 0;
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    if (!bLinkLost) {
        uint16_t* pAttr = (wCode == 5 || wCode == 6) ? nullptr : m_shadow.ShadowAttr(*pAddress);
        if (wCode != 5 && wCode != 6 && !pAttr) {
            dwResult = kNoAttribute;
        } else if (wCode == 1 || wCode == 7) {
            dwResult = *pAttr & kBpMarks;
        }
    }
    ApplyExitRule();
    platform::Host().UpdateWindow(m_hwndHost);
    return dwResult;
}

agdi::BreakpointRecord* DriverContext::BreakFunc(uint32_t nCode, uint32_t, uint32_t* pAddress,
                                                 agdi::BreakpointRecord* pRecord) {
    agdi::BreakpointRecord* pResult = nullptr;
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    if (!bLinkLost) {
        uint16_t* pAttr = wCode == 5 ? nullptr : m_shadow.ShadowAttr(*pAddress);
        if (wCode == 5) {
            pResult = (pRecord->dwFlags & agdi::kBpKindMask) == 2 ? nullptr : pRecord;
        } else if (pAttr) {
            if (wCode == 1 || wCode == 4) {
                *pAttr &= static_cast<uint16_t>(~(kAttrBpActive | kAttrBpInactive));
                *pAttr |= (pRecord->dwFlags & agdi::kBpEnabled) ? kAttrBpActive : kAttrBpInactive;
            }
            pResult = pRecord;
        }
    }
    ApplyExitRule();
    platform::Host().UpdateWindow(m_hwndHost);
    return pResult;
}

} // namespace zorn::debugger
