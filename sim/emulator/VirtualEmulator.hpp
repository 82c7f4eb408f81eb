#pragma once
// The virtual ZORN emulator: a USB mass-storage device that answers the emulator's command
// blocks for a target chip running on the 8051 core. It decides when it is on the bus (the boot
// loader restarting into firmware, or a vanishing fault), keeps a log and counters for tests,
// injects faults, and can keep its state in a file so that it outlives the process, as a real
// emulator outlives a debugger session. All operations are thread-safe.
//
// The state file is shared between processes. Every operation works on the file's current state
// under the OS file lock of StateLock: it takes a hold (lock, then load), works, and lets the hold
// go (save when something changed, then unlock). A caller that takes its own hold around several
// operations (a CLI command) makes them one read-modify-write with one save at the end. A target
// that is running keeps the hold of the process that started it until it stops. A process that
// finds the file held waits up to a bounded time, then fails with "emulator busy".

#include "CommandLog.hpp"
#include "EmulatorState.hpp"
#include "EmulatorTypes.hpp"
#include "FaultPlan.hpp"
#include "SerialLine.hpp"
#include "StateLock.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorn::sim {

struct EmulatorConfig {
    uint8_t nChip = kDefaultChipType;
    std::string szSerial = "ZS00000000000001"; // the USB serial, 16 characters
    bool bFirmware = true;                     // false: starts in its boot loader
    uint32_t nEnumerationsAway = 2;            // host searches missed while restarting
    Pacing pacing;                             // how fast a running target goes
    uint32_t dwLockWaitMilliseconds = 10000;   // how long to wait for another process's hold
};

// Whether the device is on the bus and what it comes back as after a restart.
struct BusState {
    bool bOnBus = true;
    uint32_t nAwayCount = 0; // enumerations still to miss
    bool bReturnWithFirmware = true;
};

struct EmulatorStatus {
    const SimChip* pChip = nullptr;
    bool bFirmware = false;
    bool bOnBus = false;
    bool bRunning = false;
    uint16_t wPc = 0;
    uint8_t options[4] = {}; // system registers 0x401C-0x401F
    uint16_t wFlashCrc = 0;  // CRC-16/CCITT-FALSE over the whole flash
    int nBreakpoints = 0;
    uint32_t nSerialBytesSent = 0;
};

class VirtualEmulator {
public:
    static constexpr size_t kLogCapacity = 100000;

    VirtualEmulator(const EmulatorConfig& config, TargetCpuFactory makeCpu);
    ~VirtualEmulator(); // lets its hold go, saving the state when a file is attached

    const std::string& Serial() const { return m_szSerial; }

    // One host discovery pass: true when the emulator is listed. While restarting it misses the
    // configured number of passes and then appears as a new device.
    bool AnswerEnumeration();
    // Whether the device is on the bus now (false while it restarts or after it vanished).
    bool OnBus() const;
    // Opens a connection to the device on the bus now; false while it is away.
    bool Connect(uint32_t& nSession);
    // One request over a connection. A connection from before the device left the bus, or any
    // request while it is away, fails at the OS level like a vanished USB device.
    EmuReply Execute(const EmuRequest& request, uint32_t nSession);

    // Replaces the target with a fresh chip of the given kind (erased flash). False with a message
    // when the state file cannot be held.
    bool SelectChip(const SimChip& chip, std::string& szError);
    // Programs an image from address 0 into the erased flash and resets the target, as a chip
    // that left the factory programmed. False with a message when it does not fit.
    bool LoadProgram(const std::vector<uint8_t>& image, std::string& szError);
    EmulatorStatus Status();

    // The target's serial line. The listener runs with the emulator locked, on whichever thread
    // moved the target on; it must not call back into the emulator.
    void SetSerialListener(SerialLine::Listener listener);
    // Takes as many bytes as the line has room for and answers how many (see SerialLine::Send).
    size_t SendSerial(std::span<const uint8_t> bytes);
    uint64_t SerialBytesReceived() const;

    void AddFault(const Fault& fault);
    // Ends every planned fault: the commands that follow are served normally.
    void ClearFaults();
    void SetNeverHalted(bool bNeverHalted);
    // Leaves the bus until Reappear(); it then comes back at the next enumeration.
    void Vanish();
    void Reappear();

    std::vector<CommandRecord> Log() const;
    void ClearLog();
    // Appends a line for every command from now on to a text file (none when empty), so that a
    // test can count and name the commands of another process: the command block in hex, "in" or
    // "out" and the data length.
    void SetLogFile(std::string szPath);
    EmulatorCounters Counters() const;

    // Loads the state from the file when it exists (a damaged or foreign file is an error and
    // leaves the emulator as it was) and keeps every change in it from then on.
    bool AttachStateFile(const std::string& szPath, std::string& szError);
    // Writes the state now; false with a message on failure.
    bool Save(std::string& szError);
    // The attached state file; empty when none.
    std::string StatePath() const;

    // Holds the state file for the operations that follow, until the matching Release: the first
    // hold locks the file (waiting up to the configured time for another process) and loads its
    // state; holds nest. False with a message ("emulator busy: ...", or what is wrong with the
    // file); nothing is held then.
    bool Hold(std::string& szError);
    // Ends a hold; the last one saves what changed and unlocks the file. False with the OS's
    // message when the save failed (the changes are then lost, the file keeps its old state).
    bool Release(std::string& szError);
    // A connection to the device closed: a run it started no longer keeps the state file.
    void ConnectionClosed();

    // Runs `f` on the state under the lock (tests and direct tools).
    template <typename F> auto WithState(F f) {
        std::lock_guard lock(m_mutex);
        struct Hold {
            explicit Hold(VirtualEmulator& e) : emulator(e), bHeld(e.HoldLocked(szError)) {}
            ~Hold() {
                if (bHeld) {
                    emulator.ReleaseLocked(szError);
                }
            }
            VirtualEmulator& emulator;
            std::string szError;
            bool bHeld;
        } hold(*this);
        m_bUnsaved = true; // `f` may change anything
        return f(*m_pState);
    }

private:
    CommandRecord& Record(const EmuRequest& request, uint32_t nSession);
    void AppendToLogFile(const CommandRecord& record) const;
    EmuReply ExecuteHeld(const EmuRequest& request, CommandRecord& record);
    void LeaveBus(bool bForever);
    bool HoldLocked(std::string& szError);
    bool ReleaseLocked(std::string& szError, int* pnOsError = nullptr);
    // The target started running in an operation of its own: the hold stays until it stops.
    void FollowRun();
    bool LoadLocked(std::string& szError);
    bool SaveLocked(std::string& szError, int* pnOsError = nullptr);

    mutable std::mutex m_mutex;
    TargetCpuFactory m_makeCpu;
    std::string m_szSerial;
    uint32_t m_nEnumerationsAway;
    std::unique_ptr<EmulatorState> m_pState;
    BusState m_bus;
    bool m_bVanished = false;
    uint32_t m_nSession = 1;
    FaultPlan m_faults;
    SerialLine m_serial;
    std::deque<CommandRecord> m_log;
    std::string m_szLogFile;
    EmulatorCounters m_counters;
    std::string m_szStatePath;
    bool m_bUnsaved = false;
    uint32_t m_dwLockWaitMilliseconds;
    StateLock m_lock;
    uint32_t m_nHolds = 0;
    bool m_bRunHold = false; // one of the holds belongs to a running target
};

// A hold for the length of a scope; Release() reports a failed save.
class StateHold {
public:
    explicit StateHold(VirtualEmulator& emulator) : m_emulator(emulator) {}
    StateHold(const StateHold&) = delete;
    StateHold& operator=(const StateHold&) = delete;
    ~StateHold() {
        std::string szError;
        Release(szError);
    }
    bool Acquire(std::string& szError) { return m_bHeld = m_emulator.Hold(szError); }
    bool Release(std::string& szError) {
        const bool bHeld = m_bHeld;
        m_bHeld = false;
        return !bHeld || m_emulator.Release(szError);
    }

private:
    VirtualEmulator& m_emulator;
    bool m_bHeld = false;
};

} // namespace zorn::sim
