// AG_GoStep: stop, single steps, go and go-until. A run blocks the calling thread until the
// target halts for good; µVision stops it by calling the stop code from another thread. The run
// thread holds the target lock for its bookkeeping and lets it go while it waits for the
// target or calls out to µVision, so the stop call and µVision's other calls never wait for
// the whole run, nor for a call that waits on them.

#include "DriverContext.hpp"
#include "TimedLock.hpp"

#include <chrono>

namespace zorn::debugger {

namespace {

constexpr uint16_t kGoStop = 1;
constexpr uint16_t kGoStep = 2;
constexpr uint16_t kGoUntil = 3;
constexpr uint16_t kGoRun = 4;
constexpr uint32_t kRunFeatures = kFeatureMemoryWhileRunning | kFeatureRegistersWhileRunning;
constexpr uint32_t kGoForever = 0xFFFFFFFF;
// What a step or run call answers when it was refused or the link failed during it.
constexpr uint32_t kRunFailed = 1;
// How long the stop code waits for the device and for the target lock.
constexpr std::chrono::milliseconds kStopWait{250};

} // namespace

void DriverContext::InvalidateAfterRun() {
    m_bShadowStale = false;
    m_shadow.ShadowInvalidate(0xF3000000, 0x100);
    m_shadow.ShadowInvalidate(0x01000000, 0x8000);
    bRegsValid = false;
}

void DriverContext::LoseLink() {
    if (!bLinkLost.exchange(true)) {
        PrintError("Commdev disconnected.");
    }
}

uint32_t DriverContext::Stop() {
    bStopRequest = true;
    uint32_t dwResult = 1;
    if (bRunning) {
        // No target lock: the halt goes out at once, between the run thread's state queries.
        // When the run thread's command hangs in the device the halt is not sent (0): the
        // request stands, and the run halts the target itself once the command returns.
        dwResult = m_comm.HaltTargetWithin(kStopWait) == 0 ? 1 : 0;
    }
    // With no run call in progress there is nothing to end. During one the request stays until
    // the run ends, even when an earlier stop has already cleared the running flag: the run
    // thread may not have seen it yet. A run call clears any request left over when it starts.
    if (!m_run.InProgress()) {
        bStopRequest = false;
    }
    if (dwResult == 1) {
        bRunning = false;
    }
    m_nHistCount = 0;
    // The run thread may hold the lock in a command that hangs: the stop does not wait for it
    // longer than this. The run's own end then reads the registers; the shadow is dropped by
    // the next memory access.
    std::unique_lock lock(m_targetMutex, std::defer_lock);
    if (!TryLockWithin(lock, kStopWait)) {
        bRegsValid = false;
        m_bShadowStale = true;
        return dwResult;
    }
    if (!bRunning) {
        InvalidateAfterRun();
    }
    AfterRun();
    return dwResult;
}

bool DriverContext::StepOnce() {
    int32_t nResult = 0;
    m_run.Unlocked([&] { nResult = m_comm.StepTarget(); });
    InvalidateAfterRun();
    // The PC after the step, so that a breakpoint reached by single steps counts.
    if (nResult != 0 || !ReadProgramCounter()) {
        LoseLink();
        return false;
    }
    return true;
}

bool DriverContext::StepLoop(uint32_t nCount) {
    while (nCount != 0 && !bStopRequest) {
        --nCount;
        int32_t nResult = 0;
        m_run.Unlocked([&] { nResult = m_comm.StepTarget(); });
        if (nResult != 0) {
            LoseLink();
            return false;
        }
    }
    return true;
}

bool DriverContext::SetTemporaryTarget(uint32_t dwTarget) {
    // The first emulator slot that no user address holds; there is always one, as the user
    // gets one slot fewer than the emulator has.
    uint8_t nSlot = 0;
    while (nSlot < kSlotCount && m_slots[nSlot].dwAddress != BreakpointSlot::kFreeAddress) {
        ++nSlot;
    }
    if (!SetHwBreakpointAt(kBpActionSet, dwTarget, nSlot, 0)) {
        return false;
    }
    m_tempTarget = {dwTarget, nSlot};
    return true;
}

bool DriverContext::ClearTemporaryTarget() {
    const BreakpointSlot target = m_tempTarget;
    m_tempTarget = BreakpointSlot{};
    return SetHwBreakpointAt(kBpActionClear, target.dwAddress, target.nSlot, 0) != 0;
}

bool DriverContext::RunUntil(uint32_t dwTarget) {
    // A stop that came after the run call began.
    if (bStopRequest) {
        return true;
    }
    CountBreakpointKinds();
    const bool bConditional = HasConditionalBreakpoints();
    if (bConditional) {
        PrintHost("Application does not run in real time because of conditional breakpoint(s) "
                  "!\n");
    } else {
        // Starting on a breakpoint: step off it first, or stay when the next one follows.
        if (BpAt(m_dwCurPc)) {
            if (!StepOnce()) {
                return false;
            }
            if (BpAt(m_dwCurPc)) {
                return true;
            }
        }
        if (!InstallBreakpoints()) {
            // The run does not start; what was set before the refusal comes out again.
            RemoveBreakpoints();
            return false;
        }
    }
    while (!bStopRequest) {
        if (BpAt(dwTarget) || bConditional) {
            if (!StepOnce()) {
                return false;
            }
            if (BpPassCheck(m_dwCurPc) == 1 || m_dwCurPc == dwTarget) {
                break;
            }
            if (BpAt(m_dwCurPc)) {
                continue;
            }
        }
        if (bConditional) {
            continue;
        }
        // The go-until target, set for this iteration in a slot of its own. A user breakpoint
        // set at the target stops there already; one enabled there during the run is not set.
        const bool bTempSet = dwTarget != kGoForever && !IsInstalled(dwTarget);
        if (bTempSet && !SetTemporaryTarget(dwTarget)) {
            RemoveBreakpoints();
            return false;
        }
        int32_t nRun = 0;
        m_run.Unlocked([&] { nRun = m_comm.RunTarget(&bStopRequest); });
        // Nothing reaches the emulator any more once the link is gone; the next start begins
        // afresh.
        const bool bRunFailed = nRun != 0 && nRun != protocol::kResultStillRunning;
        if (bLinkLost || bRunFailed || (bTempSet && !ClearTemporaryTarget()) ||
            !ReadProgramCounter()) {
            m_tempTarget = BreakpointSlot{};
            LoseLink();
            return false;
        }
        // The go-until target ends the run, also where the user's breakpoint there counts a
        // pass or hands over its command.
        if (BpPassCheck(m_dwCurPc) != 0 || m_dwCurPc == dwTarget) {
            break;
        }
    }
    return RemoveBreakpoints() != 0;
}

uint32_t DriverContext::Run(uint16_t wCode, uint32_t nCount, const uint32_t* pAddress) {
    m_dwFeatures &= ~kRunFeatures;
    bRunning = true;
    const bool bDone =
        wCode == kGoStep ? StepLoop(nCount) : RunUntil(wCode == kGoUntil ? *pAddress : kGoForever);
    InvalidateAfterRun();
    bRunning = false;
    m_nHistCount = 0;
    m_dwFeatures |= kRunFeatures;
    return bDone ? 0 : kRunFailed;
}

uint32_t DriverContext::AfterRun() {
    if (!bLinkLost && !ReadRegisters()) {
        LoseLink();
    }
    if (bLinkLost) {
        ApplyExitRule();
        return kRunFailed;
    }
    if (m_pHostPc) {
        *m_pHostPc = m_regs.PC;
    }
    return 0;
}

uint32_t DriverContext::GoStep(uint32_t nCode, uint32_t nCount, uint32_t* pAddress) {
    if (bLinkLost) {
        std::lock_guard lock(m_targetMutex);
        ApplyExitRule();
        return 0;
    }
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    if (wCode == kGoStop) {
        return Stop();
    }
    if (wCode != kGoStep && wCode != kGoRun && (wCode != kGoUntil || !pAddress)) {
        return 0;
    }
    RunClaim claim(m_run, m_targetMutex);
    if (!claim.Held()) {
        // A breakpoint command that steps or goes, or a go from another thread: the run in
        // progress goes on untouched.
        PrintError("The target is already running: a second run is refused.");
        return kRunFailed;
    }
    const uint32_t dwRun = Run(wCode, nCount, pAddress);
    const uint32_t dwExit = AfterRun();
    return dwRun != 0 ? dwRun : dwExit;
}

} // namespace zorn::debugger
