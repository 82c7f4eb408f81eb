/*
 * Paces the target core through polls: Run only arms the state, and each Advance asks the core for
 * what the pacing mode allows and passes it the set breakpoint slots. Cycle credit, overshoot and
 * the skip flag carry over from one poll to the next. Restore leaves the clock unstarted, so the
 * first CyclesDue after a load starts timing from that poll.
 */
#include "RunControl.hpp"

#include "TargetCpu.hpp"

#include <algorithm>
#include <limits>

namespace zorn::sim {

namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;

} // namespace

void RunControl::Run(uint64_t nNowMicroseconds) {
    // A Run while already running changes nothing, so it does not reset the clock or the credit.
    if (!m_bRunning) {
        m_bRunning = true;
        // Lets the first batch execute the instruction at the breakpoint the target halted on;
        // Advance clears it after that batch.
        m_bSkipBreakpoint = true;
        m_nLastMicroseconds = nNowMicroseconds;
        m_nCycleCredit = 0;
        m_nOvershoot = 0;
        m_bClockStarted = true;
    }
}

void RunControl::Step(TargetCpu& cpu) {
    if (!m_bRunning) {
        // Calls the core for one instruction with no cycle limit, an empty breakpoint list and
        // skipping set.
        cpu.Run(1, std::numeric_limits<uint64_t>::max(), {}, true);
    }
}

void RunControl::SetPacing(const Pacing& pacing) {
    m_pacing = pacing;
    // A zero would make Budget mode run nothing and RealTime gather no credit, so both are raised
    // to at least 1.
    m_pacing.nBudget = std::max<uint32_t>(pacing.nBudget, 1);
    m_pacing.nCyclesPerSecond = std::max<uint64_t>(pacing.nCyclesPerSecond, 1);
}

uint64_t RunControl::CyclesDue(uint64_t nNowMicroseconds) {
    if (!m_bClockStarted) { // a run restored from a state file: its time starts now
        m_nLastMicroseconds = nNowMicroseconds;
        m_bClockStarted = true;
    }
    // The inner min turns a clock reading earlier than the last one into 0 elapsed instead of a
    // wrapped difference.
    const uint64_t nElapsed =
        std::min(nNowMicroseconds - std::min(nNowMicroseconds, m_nLastMicroseconds),
                 Pacing::kMaxCatchUpMicroseconds);
    m_nLastMicroseconds = nNowMicroseconds;
    // The fraction of a cycle left over stays as credit for the next poll.
    m_nCycleCredit += nElapsed * m_pacing.nCyclesPerSecond;
    // Example: at 1,500,000 cycles per second, 3 µs adds 4,500,000 credit, which gives 4 cycles
    // and keeps 500,000 for the next poll.
    const uint64_t nCycles = m_nCycleCredit / kMicrosecondsPerSecond;
    m_nCycleCredit %= kMicrosecondsPerSecond;
    return nCycles;
}

void RunControl::Advance(TargetCpu& cpu, uint64_t nNowMicroseconds) {
    if (!m_bRunning) {
        return;
    }
    uint32_t nInstructions = std::numeric_limits<uint32_t>::max();
    uint64_t nCycles = std::numeric_limits<uint64_t>::max();
    switch (m_pacing.mode) {
    case Pacing::Mode::RealTime:
        nCycles = CyclesDue(nNowMicroseconds);
        break;
    case Pacing::Mode::Max:
        nCycles = Pacing::kMaxCyclesPerPoll;
        break;
    case Pacing::Mode::Budget:
        nInstructions = m_pacing.nBudget;
        break;
    }
    // An instruction that overshoots a poll's share is paid back from the next one.
    if (nCycles <= m_nOvershoot) {
        // Example: 10 cycles due with an overshoot of 25 runs nothing, and 15 is left to pay back.
        m_nOvershoot -= nCycles;
        return;
    }
    nCycles -= m_nOvershoot;
    uint16_t addresses[kSlotCount];
    size_t nCount = 0;
    for (const Slot& slot : m_slots) {
        if (slot.bSet) {
            addresses[nCount++] = slot.wAddress;
        }
    }
    const uint64_t nStart = cpu.Cycles();
    const bool bHit = cpu.Run(nInstructions, nCycles, {addresses, nCount}, m_bSkipBreakpoint);
    const uint64_t nRan = cpu.Cycles() - nStart;
    // Anything the core ran beyond nCycles is recorded here and repaid by later polls.
    m_nOvershoot = nRan > nCycles ? nRan - nCycles : 0;
    m_bSkipBreakpoint = false;
    // Only a breakpoint hit ends the run here; using up the share or the budget leaves the target
    // running.
    m_bRunning = !bHit;
}

void RunControl::Restore(bool bRunning, bool bSkipBreakpoint,
                         const std::array<Slot, kSlotCount>& slots) {
    m_bRunning = bRunning;
    m_bSkipBreakpoint = bSkipBreakpoint;
    m_slots = slots;
    // The saved time base does not apply to this process's clock, so CyclesDue restarts it.
    m_bClockStarted = false;
}

} // namespace zorn::sim
