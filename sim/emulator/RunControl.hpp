#pragma once
// Halt, run and single step of the target, with the emulator's five hardware breakpoint slots.
// A breakpoint stops the target before the instruction at its address executes, except for the
// first instruction after a run command, so that running from a breakpoint moves on.

#include <array>
#include <cstdint>

namespace zorn::sim {

class TargetCpu;

class RunControl {
public:
    static constexpr int kSlotCount = 5;
    static constexpr uint16_t kStateHalted = 0x10; // bits 3-4 of the run state
    static constexpr uint16_t kStateRunning = 0x08;
    static constexpr uint32_t kDefaultBudget = 1000; // instructions per run-state poll

    struct Slot {
        bool bSet = false;
        uint16_t wAddress = 0;
    };

    bool IsRunning() const { return m_bRunning; }
    uint16_t RunState() const { return m_bRunning ? kStateRunning : kStateHalted; }

    void Halt() { m_bRunning = false; }
    void Run();
    // One instruction, breakpoints ignored; only while halted.
    void Step(TargetCpu& cpu);
    // While running: executes up to the budget, stopping before a breakpoint address.
    void Advance(TargetCpu& cpu);

    void SetSlot(int nSlot, uint16_t wAddress) { m_slots[nSlot] = {true, wAddress}; }
    void ClearSlot(int nSlot) { m_slots[nSlot] = {}; }
    const std::array<Slot, kSlotCount>& Slots() const { return m_slots; }

    uint32_t Budget() const { return m_nBudget; }
    void SetBudget(uint32_t nBudget) { m_nBudget = nBudget ? nBudget : 1; }

    // Persistence.
    bool SkipsNextBreakpoint() const { return m_bSkipBreakpoint; }
    void Restore(bool bRunning, bool bSkipBreakpoint, const std::array<Slot, kSlotCount>& slots);

private:
    std::array<Slot, kSlotCount> m_slots{};
    bool m_bRunning = false;
    bool m_bSkipBreakpoint = false;
    uint32_t m_nBudget = kDefaultBudget;
};

} // namespace zorn::sim
