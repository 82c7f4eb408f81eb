#pragma once
// One run call at a time. A run call holds its claim from start to end: the claim takes the
// target lock, names the thread it runs on and starts with no stop request; its end clears all
// of it together, so no part of it can outlive the call or be left half-set. A second run call
// (from another thread, or from µVision's command callback on the run thread itself) finds the
// gate claimed and is refused without touching the run in progress.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zorn::debugger {

// The driver's lock over its state and the emulator: recursive, because exports reach one
// another, and timed, so that the stop code's wait for it has a bound.
using TargetMutex = std::recursive_timed_mutex;

class RunGate {
public:
    // Set by the stop code; valid only during one run call.
    std::atomic<bool> bStopRequest{false};

    // Whether a run call is in progress on any thread.
    bool InProgress() const { return m_bClaimed.load(); }

    // Runs `call` without the target lock when the calling thread is the run thread holding it:
    // for commands that wait on the target and for calls out to µVision, whose thread may itself
    // be waiting for the lock (a sent message would never be handled).
    template <typename Call> void Unlocked(Call call) {
        // Only the run thread reads the lock pointer, and only while it is the owner.
        std::unique_lock<TargetMutex>* pLock =
            m_owner.load() == std::this_thread::get_id() ? m_pLock : nullptr;
        const bool bRelease = pLock && pLock->owns_lock();
        if (bRelease) {
            pLock->unlock();
        }
        call();
        if (bRelease) {
            pLock->lock();
        }
    }

private:
    friend class RunClaim;
    std::atomic<bool> m_bClaimed{false};
    std::atomic<std::thread::id> m_owner{};
    std::unique_lock<TargetMutex>* m_pLock = nullptr;
};

class RunClaim {
public:
    RunClaim(RunGate& gate, TargetMutex& mutex) : m_gate(gate), m_lock(mutex, std::defer_lock) {
        bool bFree = false;
        m_bHeld = m_gate.m_bClaimed.compare_exchange_strong(bFree, true);
        if (!m_bHeld) {
            return;
        }
        m_lock.lock();
        // A request left from before this call (a stop while idle) must not end this run.
        m_gate.bStopRequest = false;
        m_gate.m_pLock = &m_lock;
        m_gate.m_owner = std::this_thread::get_id();
    }
    ~RunClaim() {
        if (!m_bHeld) {
            return;
        }
        m_gate.bStopRequest = false;
        m_gate.m_owner = std::thread::id();
        m_gate.m_pLock = nullptr;
        m_lock.unlock();
        m_gate.m_bClaimed = false;
    }
    RunClaim(const RunClaim&) = delete;
    RunClaim& operator=(const RunClaim&) = delete;

    // False when another run call holds the gate.
    bool Held() const { return m_bHeld; }

private:
    RunGate& m_gate;
    std::unique_lock<TargetMutex> m_lock;
    bool m_bHeld = false;
};

} // namespace zorn::debugger
