// AG_GoStep: stop, single steps, go and go-until. A run blocks the calling thread until the
// target halts for good; µVision stops it by calling the stop code from another thread. The run
// thread holds the target lock for its bookkeeping and lets it go while it waits for the
// target or calls out to µVision, so the stop call and µVision's other calls never wait for
// the whole run, nor for a call that waits on them.

#include "DriverContext.hpp"

namespace zorn::debugger {

namespace {

constexpr uint16_t kGoStop = 1;
constexpr uint16_t kGoStep = 2;
constexpr uint16_t kGoUntil = 3;
constexpr uint16_t kGoRun = 4;
constexpr uint32_t kRunFeatures = kFeatureMemoryWhileRunning | kFeatureRegistersWhileRunning;
constexpr uint32_t kGoForever = 0xFFFFFFFF;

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
        // No lock: the halt goes out at once, between the run thread's state queries.
        dwResult = m_comm.HaltTarget() == 0 ? 1 : 0;
    }
    // With no run call in progress there is nothing to end. During one the request stays until
    // the run ends, even when an earlier stop has already cleared the running flag: the run
    // thread may not have seen it yet. A run call clears any request left over when it starts.
    if (m_runThread.load() == std::thread::id()) {
        bStopRequest = false;
    }
    if (dwResult == 1) {
        bRunning = false;
    }
    if (!bRunning) {
        std::lock_guard lock(m_targetMutex);
        InvalidateAfterRun();
    }
    m_nHistCount = 0;
    return dwResult;
}

void DriverContext::StepLoop(uint32_t nCount) {
    while (nCount != 0 && !bStopRequest) {
        --nCount;
        int32_t nResult = 0;
        WithoutRunLock([&] { nResult = m_comm.StepTarget(); });
        if (nResult != 0) {
            break;
        }
    }
}

void DriverContext::RunUntil(uint32_t dwTarget) {
    m_pTempBp = nullptr;
    // A stop that came after the run call began.
    if (bStopRequest) {
        return;
    }
    CountBreakpointKinds();
    const bool bConditional = HasConditionalBreakpoints();
    if (bConditional) {
        PrintHost("Application does not run in real time because of conditional breakpoint(s) "
                  "!\n");
    } else {
        // Starting on a breakpoint: step off it first, or stay when the next one follows.
        if (BpAt(m_dwCurPc)) {
            WithoutRunLock([this] { m_comm.StepTarget(); });
            ReadProgramCounter();
            if (BpAt(m_dwCurPc)) {
                return;
            }
        }
        if (!InstallBreakpoints(dwTarget)) {
            // The run does not start; what was set before the refusal comes out again.
            RemoveBreakpoints();
            return;
        }
    }
    while (!bStopRequest) {
        if (BpAt(dwTarget) || bConditional) {
            WithoutRunLock([this] { m_comm.StepTarget(); });
            InvalidateAfterRun();
            // The PC after the step, so that a breakpoint reached by single steps counts.
            ReadProgramCounter();
            if (BpPassCheck(m_dwCurPc) == 1) {
                break;
            }
            if (BpAt(m_dwCurPc)) {
                continue;
            }
        }
        if (bConditional) {
            continue;
        }
        // The go-until target, as a breakpoint record of its own for this iteration. A user
        // breakpoint at the target stops there already; a second slot entry for its address
        // would make the clean-up free the user's entry instead.
        agdi::BreakpointRecord tempRecord{};
        const bool bTempSet = !m_pTempBp && dwTarget != kGoForever && !BpAt(dwTarget);
        if (bTempSet) {
            tempRecord.dwFlags = agdi::kBpEnabled;
            tempRecord.dwAddress = dwTarget;
            tempRecord.dwPassCount = 1;
            tempRecord.dwTemporary = 1;
            m_pTempBp = &tempRecord;
            SlotAdd(dwTarget);
            if (!InstallOne(&tempRecord)) {
                // Give the slot back and take the installed breakpoints out again rather than
                // leave them set with nobody to remove them.
                SlotRemove(dwTarget);
                m_pTempBp = nullptr;
                RemoveBreakpoints();
                return;
            }
        }
        WithoutRunLock([this] { m_comm.RunTarget(&bStopRequest); });
        if (bLinkLost) {
            // Nothing reaches the emulator any more; the next start begins afresh.
            m_pTempBp = nullptr;
            return;
        }
        if (bTempSet) {
            SlotRemove(dwTarget); // takes the temporary breakpoint out of the emulator first
            m_pTempBp = nullptr;
        }
        ReadProgramCounter();
        if (BpPassCheck(m_dwCurPc) != 0) {
            break;
        }
    }
    RemoveBreakpoints();
}

void DriverContext::Run(uint16_t wCode, uint32_t nCount, const uint32_t* pAddress) {
    std::unique_lock lock(m_targetMutex);
    // A request left from before this call (a stop while idle) must not end this run.
    bStopRequest = false;
    m_pRunLock = &lock;
    m_runThread = std::this_thread::get_id();
    m_dwFeatures &= ~kRunFeatures;
    bRunning = true;
    if (wCode == kGoStep) {
        StepLoop(nCount);
    } else {
        RunUntil(wCode == kGoUntil ? *pAddress : kGoForever);
    }
    bStopRequest = false;
    InvalidateAfterRun();
    bRunning = false;
    m_nHistCount = 0;
    m_dwFeatures |= kRunFeatures;
    m_runThread = std::thread::id();
    m_pRunLock = nullptr;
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

uint32_t DriverContext::GoStep(uint32_t nCode, uint32_t nCount, uint32_t* pAddress) {
    if (bLinkLost) {
        std::lock_guard lock(m_targetMutex);
        ApplyExitRule();
        return 0;
    }
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    uint32_t dwResult = 0;
    if (wCode == kGoStop) {
        dwResult = Stop();
    } else if (wCode == kGoStep || wCode == kGoRun || (wCode == kGoUntil && pAddress)) {
        Run(wCode, nCount, pAddress);
    }
    std::lock_guard lock(m_targetMutex);
    AfterRun();
    return dwResult;
}

} // namespace zorn::debugger
