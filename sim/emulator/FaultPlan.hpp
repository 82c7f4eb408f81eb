#pragma once
// Faults a test can arrange: the n-th command (counting a command once however often the host
// retries it) fails at the OS level or with a SCSI status, makes the emulator vanish from the
// bus, has its read-back data corrupted, or answers its data-in phase short.

#include <cstdint>
#include <vector>

namespace zorn::sim {

enum class FaultKind : uint8_t { OsFailure, ScsiStatus, Vanish, CorruptReadBack, ShortAnswer };

struct Fault {
    uint32_t nCommand = 1; // 1-based, counted from power-up of the model
    FaultKind kind = FaultKind::OsFailure;
    // OsFailure: how many tries of the command fail (0: every try).
    uint32_t nFailedTries = 0;
    uint32_t dwOsError = 31; // ERROR_GEN_FAILURE
    // ScsiStatus: the status and sense the command ends with.
    uint8_t nScsiStatus = 0x02;
    uint8_t nSenseKey = 0x05;
    uint8_t nAsc = 0x20;
    uint8_t nAscq = 0x00;
    // ShortAnswer: the bytes of the data-in phase that arrive, with good status.
    uint32_t nAnswerBytes = 0;
};

class FaultPlan {
public:
    void Add(const Fault& fault) { m_faults.push_back(fault); }
    void Clear() { m_faults.clear(); }
    // The fault for a command, or nullptr.
    const Fault* For(uint32_t nCommand) const {
        for (const Fault& fault : m_faults) {
            if (fault.nCommand == nCommand) {
                return &fault;
            }
        }
        return nullptr;
    }

private:
    std::vector<Fault> m_faults;
};

} // namespace zorn::sim
