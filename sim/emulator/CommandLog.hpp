#pragma once
// What reached the emulator, for tests that check framing and counts. A host retry of the same
// request after an OS-level failure adds a try to its entry instead of a new entry.

#include <array>
#include <cstdint>

namespace zorn::sim {

struct CommandRecord {
    std::array<uint8_t, 16> block{};
    uint8_t nBlockLength = 0;
    bool bOut = false;
    uint32_t dwLength = 0;
    uint32_t dwTimeoutSeconds = 0;
    uint32_t nTries = 1;
    uint32_t nSession = 0;   // the connection it came over
    bool bOsFailed = false;  // the last try failed at the OS level
    uint8_t nScsiStatus = 0; // of the last try that was answered

    uint8_t Family() const { return block[0]; }
    uint8_t Operation() const { return block[1]; }
};

struct EmulatorCounters {
    uint64_t nCommands = 0;     // distinct commands (log entries), retries not counted
    uint64_t nTries = 0;        // every request that arrived
    uint64_t nEnumerations = 0; // host discovery passes that asked for the emulator
    uint64_t nSessions = 0;     // times the emulator appeared on the bus as a new device
    uint64_t nSaves = 0;        // times the state file was written
};

} // namespace zorn::sim
