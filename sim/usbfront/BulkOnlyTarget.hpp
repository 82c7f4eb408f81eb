#pragma once
// The USB mass-storage face of the virtual emulator, without the USB: Bulk-Only Transport
// framing (command block wrapper in, command status wrapper out) and the few SCSI commands a
// USB disk answers itself (TEST UNIT READY, REQUEST SENSE, the unit attention after an attach).
// Every other command block goes to the emulator's own decoder through a responder.

#include "EmulatorTypes.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zorn::sim {

constexpr size_t kCbwLength = 31;
constexpr size_t kCswLength = 13;
constexpr uint32_t kCbwSignature = 0x43425355; // "USBC"
constexpr uint32_t kCswSignature = 0x53425355; // "USBS"

// The longest data phase a command of the emulator can need: an image transfer of 255 sectors
// (its sector count is one byte of the block). A host that announces more gets this much, and the
// rest of its phase is refused.
constexpr uint32_t kMaxDataPhase = 255 * 512;

enum class CswStatus : uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

struct CommandBlockWrapper {
    uint32_t dwTag = 0;
    uint32_t dwDataLength = 0;
    bool bIn = false;
    uint8_t nLun = 0;
    uint8_t nBlockLength = 0;
    std::array<uint8_t, 16> block{};
};

// A valid, meaningful wrapper (signature, length 31, LUN 0, block length 1-16), or nothing.
std::optional<CommandBlockWrapper> ParseCbw(std::span<const uint8_t> bytes);
std::array<uint8_t, kCswLength> BuildCsw(uint32_t dwTag, uint32_t dwResidue, CswStatus status);

// Carries one request to the emulator.
using Responder = std::function<EmuReply(const EmuRequest&)>;

// The bytes of a wrapper's data phase the target moves: the host's length up to kMaxDataPhase.
uint32_t DataPhaseLength(const CommandBlockWrapper& cbw);

struct BotOutcome {
    CswStatus status = CswStatus::Passed;
    uint32_t dwResidue = 0;
    // The host announced more than DataPhaseLength: after the bytes that were moved, the data
    // phase's endpoint is halted, and the host then reads the status wrapper.
    bool bStall = false;
};

class BulkOnlyTarget {
public:
    explicit BulkOnlyTarget(Responder responder);

    // A fresh attach or bus reset: the next command other than INQUIRY and REQUEST SENSE is
    // answered with UNIT ATTENTION (power on or reset occurred), as a real disk does.
    void Attach();

    // Runs one wrapped command. `data` holds the host's data-out phase, or receives the data-in
    // phase; either is DataPhaseLength bytes long (a short answer is padded with zeros, and the
    // shortfall against the host's length is reported as residue).
    BotOutcome Run(const CommandBlockWrapper& cbw, std::vector<uint8_t>& data);

private:
    EmuReply Answer(const CommandBlockWrapper& cbw, std::vector<uint8_t>& data);

    Responder m_responder;
    bool m_bUnitAttention = true;
    std::array<uint8_t, kSenseLength> m_sense{}; // of the last failed command, for REQUEST SENSE
};

} // namespace zorn::sim
