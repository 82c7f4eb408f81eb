/*
 * Reads the 31-byte command block wrapper into fields, writes the 13-byte status wrapper, and runs
 * each wrapped command. Run sizes the data phase, refuses a REQUEST SENSE that comes with
 * data-out, and asks Answer for the reply. Answer serves REQUEST SENSE, a pending unit attention
 * and TEST UNIT READY itself, and passes every other block to the responder. The sense bytes of a
 * failed command stay in m_sense until the next REQUEST SENSE or the next command that succeeds.
 * Attach sets the unit-attention flag, which the next command other than INQUIRY or REQUEST SENSE
 * uses up.
 */
#include "BulkOnlyTarget.hpp"

#include <algorithm>

namespace zorn::sim {

namespace {

constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpRequestSense = 0x03;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kCbwFlagIn = 0x80;

constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseUnitAttention = 0x06;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscPowerOnReset = 0x29;

// Little-endian: the byte at n is the lowest. The caller keeps n + 3 inside the span; ParseCbw
// checks the length of 31 first.
uint32_t Le32(std::span<const uint8_t> bytes, size_t n) {
    return uint32_t(bytes[n]) | uint32_t(bytes[n + 1]) << 8 | uint32_t(bytes[n + 2]) << 16 |
           uint32_t(bytes[n + 3]) << 24;
}

// Lowest byte first, so 0x01020304 is written as 04 03 02 01.
void PutLe32(uint8_t* p, uint32_t dwValue) {
    for (int n = 0; n < 4; ++n) {
        p[n] = uint8_t(dwValue >> (8 * n));
    }
}

// Only the count of moved bytes is set; the status comes from EmuReply's defaults.
EmuReply Good(uint32_t dwTransferred = 0) {
    EmuReply reply;
    reply.dwTransferred = dwTransferred;
    return reply;
}

} // namespace

std::optional<CommandBlockWrapper> ParseCbw(std::span<const uint8_t> bytes) {
    if (bytes.size() != kCbwLength || Le32(bytes, 0) != kCbwSignature) {
        return std::nullopt;
    }
    CommandBlockWrapper cbw;
    cbw.dwTag = Le32(bytes, 4);
    cbw.dwDataLength = Le32(bytes, 8);
    cbw.bIn = (bytes[12] & kCbwFlagIn) != 0;
    cbw.nLun = bytes[13] & 0x0F;
    cbw.nBlockLength = bytes[14] & 0x1F;
    // The 5-bit mask allows up to 31, but the block holds 16; 15 + 16 is also the whole wrapper.
    if (cbw.nLun != 0 || cbw.nBlockLength == 0 || cbw.nBlockLength > cbw.block.size()) {
        return std::nullopt;
    }
    std::copy_n(bytes.begin() + 15, cbw.nBlockLength, cbw.block.begin());
    return cbw;
}

std::array<uint8_t, kCswLength> BuildCsw(uint32_t dwTag, uint32_t dwResidue, CswStatus status) {
    std::array<uint8_t, kCswLength> csw{};
    PutLe32(csw.data(), kCswSignature);
    PutLe32(csw.data() + 4, dwTag);
    PutLe32(csw.data() + 8, dwResidue);
    csw[12] = uint8_t(status);
    return csw;
}

// A host that announces 200000 bytes gets 130560 (255 × 512).
uint32_t DataPhaseLength(const CommandBlockWrapper& cbw) {
    return std::min(cbw.dwDataLength, kMaxDataPhase);
}

BulkOnlyTarget::BulkOnlyTarget(Responder responder) : m_responder(std::move(responder)) {}

void BulkOnlyTarget::Attach() {
    m_bUnitAttention = true;
}

EmuReply BulkOnlyTarget::Answer(const CommandBlockWrapper& cbw, std::vector<uint8_t>& data) {
    const uint8_t nOperation = cbw.block[0];
    if (nOperation == kOpRequestSense) {
        // The sense of the last failed command, once; then "no sense".
        std::array<uint8_t, kSenseLength> sense = m_sense;
        // A zero first byte means no sense is stored, because success and each REQUEST SENSE clear
        // m_sense.
        if (sense[0] == 0) {
            sense = CheckCondition(0, 0).sense;
        }
        m_sense = {};
        // The allocation length in block byte 4 limits the copy: 8 with a 512-byte phase copies 8,
        // and Run pads the rest.
        const uint32_t nCount =
            std::min<uint32_t>({kSenseLength, uint32_t(data.size()), cbw.block[4]});
        std::copy_n(sense.begin(), nCount, data.begin());
        return Good(nCount);
    }
    // INQUIRY passes through and leaves the flag set; any other command gets the attention once.
    if (m_bUnitAttention && nOperation != kOpInquiry) {
        m_bUnitAttention = false;
        return CheckCondition(kSenseUnitAttention, kAscPowerOnReset);
    }
    if (nOperation == kOpTestUnitReady) {
        // A disk without a medium: the host's disk driver leaves it alone.
        return CheckCondition(kSenseNotReady, kAscMediumNotPresent);
    }
    // The emulator sees the data phase the target moves, never more than it holds.
    const EmuRequest request{cbw.block.data(),
                             cbw.nBlockLength,
                             !cbw.bIn,
                             data.empty() ? nullptr : data.data(),
                             uint32_t(data.size()),
                             0};
    return m_responder(request);
}

BotOutcome BulkOnlyTarget::Run(const CommandBlockWrapper& cbw, std::vector<uint8_t>& data) {
    const uint32_t dwPhase = DataPhaseLength(cbw);
    const bool bStall = cbw.dwDataLength > dwPhase;
    data.resize(dwPhase);
    const bool bRequestSense = cbw.block[0] == kOpRequestSense;
    // Answer is never reached, so the stored sense and the unit attention stay as they were;
    // nothing is counted as moved.
    if (bRequestSense && !cbw.bIn && cbw.dwDataLength != 0) {
        return {CswStatus::PhaseError, cbw.dwDataLength, bStall};
    }
    const EmuReply reply = Answer(cbw, data);
    if (!reply.bAnswered || reply.nScsiStatus != kStatusGood) {
        // A request the emulator could not carry out at all reports like a hardware fault.
        m_sense = reply.bAnswered ? reply.sense : CheckCondition(0x04, 0x44).sense;
        // A failed IN command sends only zeros for its whole phase.
        if (cbw.bIn) {
            std::fill(data.begin(), data.end(), 0);
        }
        return {CswStatus::Failed, cbw.dwDataLength, bStall};
    }
    m_sense = {};
    // Nonzero only when the phase was cut: 140000 announced gives a residue of 9440.
    if (!cbw.bIn) {
        return {CswStatus::Passed, cbw.dwDataLength - dwPhase, bStall};
    }
    // A 36-byte answer to a 96-byte request sends 36 bytes and 60 zeros, with a residue of 60.
    const uint32_t dwSent = std::min(reply.dwTransferred, dwPhase);
    std::fill(data.begin() + dwSent, data.end(), 0);
    return {CswStatus::Passed, cbw.dwDataLength - dwSent, bStall};
}

} // namespace zorn::sim
