#include "RunControl.hpp"

#include "TargetCpu.hpp"

namespace zorn::sim {

void RunControl::Run() {
    if (!m_bRunning) {
        m_bRunning = true;
        m_bSkipBreakpoint = true;
    }
}

void RunControl::Step(TargetCpu& cpu) {
    if (!m_bRunning) {
        cpu.Run(1, {}, true);
    }
}

void RunControl::Advance(TargetCpu& cpu) {
    if (!m_bRunning) {
        return;
    }
    uint16_t addresses[kSlotCount];
    size_t nCount = 0;
    for (const Slot& slot : m_slots) {
        if (slot.bSet) {
            addresses[nCount++] = slot.wAddress;
        }
    }
    const bool bHit = cpu.Run(m_nBudget, {addresses, nCount}, m_bSkipBreakpoint);
    m_bSkipBreakpoint = false;
    m_bRunning = !bHit;
}

void RunControl::Restore(bool bRunning, bool bSkipBreakpoint,
                         const std::array<Slot, kSlotCount>& slots) {
    m_bRunning = bRunning;
    m_bSkipBreakpoint = bSkipBreakpoint;
    m_slots = slots;
}

} // namespace zorn::sim
