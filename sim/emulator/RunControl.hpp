#pragma once
// Halt, run and single step of the target, with the emulator's five hardware breakpoint slots.
// A breakpoint stops the target before the instruction at its address executes, except for the
// first instruction after a run command, so that running from a breakpoint moves on.
//
// While running, each run-state poll advances the target by the time that has passed since the
// previous one: at the chip's speed (machine cycles per second of wall-clock time), as fast as
// the host allows, or - for tests that count - by a fixed number of instructions per poll.

#include <array>
#include <cstdint>

namespace zorn::sim {

class TargetCpu;

struct Pacing {
    enum class Mode {
        RealTime, // nCyclesPerSecond machine cycles per second of wall-clock time
        Max,      // kMaxCyclesPerPoll per poll
        Budget,   // nBudget instructions per poll, whatever the time
    };
    // 12 MHz at 12 clocks per machine cycle.
    static constexpr uint64_t kDefaultCyclesPerSecond = 1'000'000;
    // A poll that comes late catches up at most this much, so a stalled host does not make the
    // next poll run for long.
    static constexpr uint64_t kMaxCatchUpMicroseconds = 100'000;
    static constexpr uint64_t kMaxCyclesPerPoll = 2'000'000;

    Mode mode = Mode::RealTime;
    uint64_t nCyclesPerSecond = kDefaultCyclesPerSecond;
    uint32_t nBudget = 1000;
};

class RunControl {
public:
    static constexpr int kSlotCount = 5;
    static constexpr uint16_t kStateHalted = 0x10; // bits 3-4 of the run state
    static constexpr uint16_t kStateRunning = 0x08;

    struct Slot {
        bool bSet = false;
        uint16_t wAddress = 0;
    };

    bool IsRunning() const { return m_bRunning; }
    uint16_t RunState() const { return m_bRunning ? kStateRunning : kStateHalted; }

    void Halt() { m_bRunning = false; }
    // Starts the target; `nNowMicroseconds` (a monotonic clock) starts its time.
    void Run(uint64_t nNowMicroseconds);
    // One instruction, breakpoints ignored; only while halted.
    void Step(TargetCpu& cpu);
    // While running: executes what is due by `nNowMicroseconds`, stopping before a breakpoint
    // address.
    void Advance(TargetCpu& cpu, uint64_t nNowMicroseconds);

    void SetSlot(int nSlot, uint16_t wAddress) { m_slots[nSlot] = {true, wAddress}; }
    void ClearSlot(int nSlot) { m_slots[nSlot] = {}; }
    const std::array<Slot, kSlotCount>& Slots() const { return m_slots; }

    const Pacing& GetPacing() const { return m_pacing; }
    void SetPacing(const Pacing& pacing);

    // Persistence.
    bool SkipsNextBreakpoint() const { return m_bSkipBreakpoint; }
    void Restore(bool bRunning, bool bSkipBreakpoint, const std::array<Slot, kSlotCount>& slots);

private:
    // Machine cycles the target may run now.
    uint64_t CyclesDue(uint64_t nNowMicroseconds);

    std::array<Slot, kSlotCount> m_slots{};
    bool m_bRunning = false;
    bool m_bSkipBreakpoint = false;
    Pacing m_pacing;
    uint64_t m_nLastMicroseconds = 0;
    uint64_t m_nCycleCredit = 0; // cycles-per-second x microseconds not yet run
    uint64_t m_nOvershoot = 0;   // cycles run beyond what was due
    bool m_bClockStarted = false;
};

} // namespace zorn::sim
