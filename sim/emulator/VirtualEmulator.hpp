#pragma once
// The virtual ZORN emulator: a USB mass-storage device that answers the emulator's command
// blocks for a target chip running on the 8051 core. It decides when it is on the bus (the boot
// loader restarting into firmware, or a vanishing fault), keeps a log and counters for tests,
// injects faults, and can keep its state in a file so that it outlives the process, as a real
// emulator outlives a debugger session. All operations are thread-safe.

#include "CommandLog.hpp"
#include "EmulatorState.hpp"
#include "EmulatorTypes.hpp"
#include "FaultPlan.hpp"
#include "SerialLine.hpp"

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
    ~VirtualEmulator(); // saves the state when a file is attached

    const std::string& Serial() const { return m_szSerial; }

    // One host discovery pass: true when the emulator is listed. While restarting it misses the
    // configured number of passes and then appears as a new device.
    bool AnswerEnumeration();
    // Opens a connection to the device on the bus now; false while it is away.
    bool Connect(uint32_t& nSession);
    // One request over a connection. A connection from before the device left the bus, or any
    // request while it is away, fails at the OS level like a vanished USB device.
    EmuReply Execute(const EmuRequest& request, uint32_t nSession);

    // Replaces the target with a fresh chip of the given kind (erased flash).
    void SelectChip(const SimChip& chip);
    // Programs an image from address 0 into the erased flash and resets the target, as a chip
    // that left the factory programmed. False with a message when it does not fit.
    bool LoadProgram(const std::vector<uint8_t>& image, std::string& szError);
    EmulatorStatus Status() const;

    // The target's serial line. The listener runs with the emulator locked, on whichever thread
    // moved the target on; it must not call back into the emulator.
    void SetSerialListener(SerialLine::Listener listener);
    void SendSerial(std::span<const uint8_t> bytes);
    uint64_t SerialBytesReceived() const;

    void AddFault(const Fault& fault);
    void SetNeverHalted(bool bNeverHalted);
    // Leaves the bus until Reappear(); it then comes back at the next enumeration.
    void Vanish();
    void Reappear();

    std::vector<CommandRecord> Log() const;
    void ClearLog();
    EmulatorCounters Counters() const;

    // Loads the state from the file when it exists (a damaged or foreign file is an error and
    // leaves the emulator as it was) and saves every change to it from then on.
    bool AttachStateFile(const std::string& szPath, std::string& szError);
    // Writes the state now; false with a message on failure.
    bool Save(std::string& szError);
    // The attached state file; empty when none.
    std::string StatePath() const;

    // Runs `f` on the state under the lock (tests and direct tools).
    template <typename F> auto WithState(F f) {
        std::lock_guard lock(m_mutex);
        return f(*m_pState);
    }

private:
    CommandRecord& Record(const EmuRequest& request, uint32_t nSession);
    void LeaveBus(bool bForever);
    void SaveIfChanged();
    bool SaveLocked(std::string& szError);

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
    EmulatorCounters m_counters;
    std::string m_szStatePath;
    bool m_bUnsaved = false;
};

} // namespace zorn::sim
