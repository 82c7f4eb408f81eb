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
        cpu.ExecuteOne();
    }
}

void RunControl::Advance(TargetCpu& cpu) {
    for (uint32_t n = 0; m_bRunning && n < m_nBudget; ++n) {
        if (!m_bSkipBreakpoint && HitsBreakpoint(cpu.GetPc())) {
            m_bRunning = false;
            return;
        }
        m_bSkipBreakpoint = false;
        cpu.ExecuteOne();
    }
}

void RunControl::Restore(bool bRunning, bool bSkipBreakpoint,
                         const std::array<Slot, kSlotCount>& slots) {
    m_bRunning = bRunning;
    m_bSkipBreakpoint = bSkipBreakpoint;
    m_slots = slots;
}

bool RunControl::HitsBreakpoint(uint16_t wPc) const {
    for (const Slot& slot : m_slots) {
        if (slot.bSet && slot.wAddress == wPc) {
            return true;
        }
    }
    return false;
}

} // namespace zorn::sim
