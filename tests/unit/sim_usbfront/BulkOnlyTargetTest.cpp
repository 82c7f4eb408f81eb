// Bulk-Only Transport framing of the emulator's USB face, fed command block wrappers as a host
// would send them, against the real emulator model behind it.

#include "BulkOnlyTarget.hpp"
#include "CoreCpu.hpp"
#include "VirtualEmulator.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zorn::sim {
namespace {

// Packs signature, tag and length little-endian into bytes 0 to 11: n / 4 picks the field and n %
// 4 picks its byte. A tag of 0xA1B2C3D4 gives D4 C3 B2 A1 at bytes 4 to 7.
std::vector<uint8_t> Wrapper(uint32_t dwTag, uint32_t dwLength, bool bIn,
                             std::vector<uint8_t> block, uint8_t nLun = 0) {
    std::vector<uint8_t> bytes(kCbwLength, 0);
    const uint32_t fields[] = {kCbwSignature, dwTag, dwLength};
    for (int n = 0; n < 12; ++n) {
        bytes[n] = uint8_t(fields[n / 4] >> (8 * (n % 4)));
    }
    // 0x80 in the flags byte marks a data-in transfer.
    bytes[12] = bIn ? 0x80 : 0x00;
    bytes[13] = nLun;
    // The length byte takes the block's real size, even past 16, but at most 16 bytes are copied
    // from offset 15.
    bytes[14] = uint8_t(block.size());
    std::copy(block.begin(), block.begin() + std::min<size_t>(block.size(), 16),
              bytes.begin() + 15);
    return bytes;
}

// A 16-byte block with the family and operation in bytes 0 and 1 and 'H', 'X' in its last two
// bytes.
std::vector<uint8_t> Vendor(uint8_t nFamily, uint8_t nOperation) {
    std::vector<uint8_t> block(16, 0);
    block[0] = nFamily;
    block[1] = nOperation;
    block[14] = 'H';
    block[15] = 'X';
    return block;
}

TEST(BulkOnlyWrapper, ParsesOnlyMeaningfulWrappers) {
    // Breaks one byte of an otherwise valid wrapper, so each case differs from the valid one in a
    // single field.
    auto withByte = [](size_t n, uint8_t nValue) {
        std::vector<uint8_t> bytes = Wrapper(7, 512, true, Vendor(0xFD, 0x28));
        bytes[n] = nValue;
        return bytes;
    };
    // One byte too many is refused, so a wrapper must have exactly the expected length.
    std::vector<uint8_t> longer = Wrapper(7, 512, true, Vendor(0xFD, 0x28));
    longer.push_back(0);
    const struct {
        const char* szName;
        std::vector<uint8_t> bytes;
        bool bValid;
    } cases[] = {
        {"vendor block", Wrapper(7, 512, true, Vendor(0xFD, 0x28)), true},
        {"six-byte block", Wrapper(8, 36, true, {0x12, 0, 0, 0, 36, 0}), true},
        {"bad signature", withByte(0, 0x56), false},
        {"short", std::vector<uint8_t>(30, 0), false},
        {"long", longer, false},
        {"second LUN", Wrapper(7, 0, false, Vendor(0xFD, 0), 1), false},
        {"no block", withByte(14, 0), false},
        {"block of 17", withByte(14, 17), false},
    };
    for (const auto& c : cases) {
        const auto cbw = ParseCbw(c.bytes);
        EXPECT_EQ(cbw.has_value(), c.bValid) << c.szName;
    }
    // The fields come back in host order, and a flags byte of 0 means data out.
    const auto cbw = ParseCbw(Wrapper(0xA1B2C3D4, 0x1000, false, Vendor(0xFD, 0x2A)));
    ASSERT_TRUE(cbw);
    EXPECT_EQ(cbw->dwTag, 0xA1B2C3D4u);
    EXPECT_EQ(cbw->dwDataLength, 0x1000u);
    EXPECT_FALSE(cbw->bIn);
    EXPECT_EQ(cbw->nBlockLength, 16);
    EXPECT_EQ(cbw->block[1], 0x2A);
}

TEST(BulkOnlyWrapper, StatusWrapperIsLittleEndian) {
    // Expected layout: "USBS", then the tag little-endian as 04 03 02 01, then the residue 20 as
    // 20 00 00 00, then status byte 1 for Failed.
    const auto csw = BuildCsw(0x01020304, 20, CswStatus::Failed);
    const std::array<uint8_t, kCswLength> expected = {'U', 'S', 'B', 'S', 4, 3, 2,
                                                      1,   20,  0,   0,   0, 1};
    EXPECT_EQ(csw, expected);
}

// One command of a host session and what the device must answer.
struct Step {
    const char* szName;
    std::vector<uint8_t> block;
    bool bIn;
    uint32_t dwLength;
    CswStatus status;
    uint32_t dwResidue;
    size_t nOffset = 0; // where `expected` must appear in the data-in phase
    // An empty string means the data is not compared, only its size.
    std::string expected = {};
};

// REQUEST SENSE asking for 18 bytes, the allocation length in byte 4.
constexpr uint8_t kRequestSense18[] = {0x03, 0, 0, 0, 18, 0};

// Fixed-format sense from byte 2: the key, the additional length 10 at byte 7, the ASC at 12.
std::string SenseOf(uint8_t nKey, uint8_t nAsc) {
    // SenseOf(0x06, 0x29) yields 11 bytes, compared against data bytes 2 to 12.
    return std::string{char(nKey)} + std::string(4, '\0') + "\x0A" + std::string(4, '\0') +
           std::string{char(nAsc)};
}

TEST(BulkOnlyTarget, HostSessionAfterAttach) {
    VirtualEmulator emulator(EmulatorConfig{}, CoreCpuFactory());
    uint32_t nSession = 0;
    // The session id from Connect goes with every request the target forwards.
    ASSERT_TRUE(emulator.Connect(nSession));
    BulkOnlyTarget target(
        [&](const EmuRequest& request) { return emulator.Execute(request, nSession); });
    const std::vector<uint8_t> requestSense(std::begin(kRequestSense18), std::end(kRequestSense18));
    const Step steps[] = {
        {"INQUIRY does not take the unit attention",
         {0x12, 0, 0, 0, 36, 0},
         true,
         36,
         CswStatus::Passed,
         0,
         8,
         "HELIXON USB-MSDC_DISK_A "},
        {"first other command: unit attention", Vendor(0xF0, 0x01), true, 1, CswStatus::Failed, 1},
        {"its sense: power on or reset", requestSense, true, 18, CswStatus::Passed, 0, 2,
         SenseOf(0x06, 0x29)},
        {"device-type query goes to the emulator", Vendor(0xF0, 0x01), true, 1, CswStatus::Passed,
         0, 0, "\x01"},
        {"unknown vendor command", Vendor(0xFD, 0x77), true, 0, CswStatus::Failed, 0},
        {"its sense: invalid operation code", requestSense, true, 18, CswStatus::Passed, 0, 2,
         SenseOf(0x05, 0x20)},
        {"sense is given once", requestSense, true, 18, CswStatus::Passed, 0, 2, SenseOf(0, 0)},
        {"TEST UNIT READY: no medium", {0x00, 0, 0, 0, 0, 0}, false, 0, CswStatus::Failed, 0},
        {"its sense: not ready, medium not present", requestSense, true, 18, CswStatus::Passed, 0,
         2, SenseOf(0x02, 0x3A)},
        {"long INQUIRY: padded, shortfall as residue",
         {0x12, 0, 0, 0, 64, 0},
         true,
         64,
         CswStatus::Passed,
         20,
         36,
         std::string("HX-PROD.") + std::string(20, '\0')},
        {"short REQUEST SENSE", {0x03, 0, 0, 0, 4, 0}, true, 4, CswStatus::Passed, 0},
        {"REQUEST SENSE with data out", requestSense, false, 18, CswStatus::PhaseError, 18},
    };
    // Attach raises the unit attention. INQUIRY passes through it, and the first other command
    // fails with it.
    target.Attach();
    for (const Step& step : steps) {
        auto bytes = Wrapper(1, step.dwLength, step.bIn, step.block);
        const auto cbw = ParseCbw(bytes);
        ASSERT_TRUE(cbw) << step.szName;
        std::vector<uint8_t> data;
        const BotOutcome outcome = target.Run(*cbw, data);
        EXPECT_EQ(outcome.status, step.status) << step.szName;
        EXPECT_EQ(outcome.dwResidue, step.dwResidue) << step.szName;
        // The data buffer always has the announced length, even on failure or shortfall. In the
        // long INQUIRY the residue of 20 means 64 - 20 = 44 bytes were real, and the rest is zero
        // padding from offset 44.
        EXPECT_EQ(data.size(), step.dwLength) << step.szName;
        if (!step.expected.empty()) {
            ASSERT_GE(data.size(), step.nOffset + step.expected.size()) << step.szName;
            EXPECT_EQ(std::string(data.begin() + step.nOffset,
                                  data.begin() + step.nOffset + step.expected.size()),
                      step.expected)
                << step.szName;
        }
    }
}

// A host may announce any data length; the target moves at most what a command can need and
// refuses the rest with a stalled endpoint and the residue, without taking the host's number.
TEST(BulkOnlyTarget, AnnouncedLengthsBeyondAnyCommandAreCappedAndStalled) {
    VirtualEmulator emulator(EmulatorConfig{}, CoreCpuFactory());
    uint32_t nSession = 0;
    ASSERT_TRUE(emulator.Connect(nSession));
    std::vector<uint32_t> seen;
    // Records each length passed on to the emulator, so the cap can be checked where requests
    // arrive, not only in the returned data.
    BulkOnlyTarget target([&](const EmuRequest& request) {
        seen.push_back(request.dwLength);
        return emulator.Execute(request, nSession);
    });
    std::vector<uint8_t> data;
    target.Run(*ParseCbw(Wrapper(1, 0, false, {0x00, 0, 0, 0, 0, 0})), data); // the attention
    std::vector<uint8_t> imageWrite = Vendor(0xFF, 0x2A);
    // Sets bytes 6, 8 and 13 of a vendor block as they stand.
    imageWrite[6] = 0x0E;
    imageWrite[8] = 1;
    imageWrite[13] = 1;
    const struct {
        const char* szName;
        std::vector<uint8_t> block;
        bool bIn;
        uint32_t dwLength;
        CswStatus status;
        uint32_t dwResidue;
        bool bStall;
    } cases[] = {
        {"INQUIRY, 4 GiB in",
         {0x12, 0, 0, 0, 44, 0},
         true,
         0xFFFFFFFF,
         CswStatus::Passed,
         0xFFFFFFFF - 44,
         true},
        {"device type, 1 GiB in", Vendor(0xF0, 0x01), true, 1u << 30, CswStatus::Passed,
         (1u << 30) - 1, true},
        {"image write, 1 GiB out", imageWrite, false, 1u << 30, CswStatus::Passed,
         (1u << 30) - kMaxDataPhase, true},
        {"unknown command, 4 GiB out", Vendor(0xFD, 0x77), false, 0xFFFFFFFF, CswStatus::Failed,
         0xFFFFFFFF, true},
        {"the largest image read", Vendor(0xFF, 0x28), true, kMaxDataPhase, CswStatus::Passed,
         kMaxDataPhase, false},
        {"REQUEST SENSE, 4 GiB out",
         {0x03, 0, 0, 0, 18, 0},
         false,
         0xFFFFFFFF,
         CswStatus::PhaseError,
         0xFFFFFFFF,
         true},
    };
    for (const auto& c : cases) {
        seen.clear();
        // Sizes the data-out buffer from the wrapper and fills it with 0x5A, so out cases have
        // bytes to offer. The wrapper is parsed again for the run itself.
        data.assign(DataPhaseLength(*ParseCbw(Wrapper(2, c.dwLength, c.bIn, c.block))), 0x5A);
        const BotOutcome outcome =
            target.Run(*ParseCbw(Wrapper(2, c.dwLength, c.bIn, c.block)), data);
        EXPECT_EQ(outcome.status, c.status) << c.szName;
        EXPECT_EQ(outcome.dwResidue, c.dwResidue) << c.szName;
        EXPECT_EQ(outcome.bStall, c.bStall) << c.szName;
        // Neither the returned data nor any forwarded request may exceed kMaxDataPhase, whatever
        // the host announced.
        EXPECT_LE(data.size(), kMaxDataPhase) << c.szName;
        for (const uint32_t dwLength : seen) {
            EXPECT_LE(dwLength, kMaxDataPhase) << c.szName;
        }
    }
}

TEST(BulkOnlyTarget, DataOutReachesTheEmulatorAndAFailedRequestReportsAHardwareError) {
    std::vector<uint8_t> received;
    bool bAnswer = true;
    BulkOnlyTarget target([&](const EmuRequest& request) {
        EmuReply reply;
        reply.bAnswered = bAnswer;
        received.assign(request.pData, request.pData + request.dwLength);
        return reply;
    });
    target.Attach();
    std::vector<uint8_t> data;
    target.Run(*ParseCbw(Wrapper(1, 0, false, {0x00, 0, 0, 0, 0, 0})), data); // the attention
    data.assign(512, 0x5A);
    EXPECT_EQ(target.Run(*ParseCbw(Wrapper(2, 512, false, Vendor(0xFD, 0x2A))), data).status,
              CswStatus::Passed);
    // The 512 bytes sent out arrive unchanged.
    EXPECT_EQ(received, std::vector<uint8_t>(512, 0x5A));

    bAnswer = false;
    data.assign(512, 0x5A);
    const BotOutcome outcome =
        target.Run(*ParseCbw(Wrapper(3, 512, true, Vendor(0xFD, 0x28))), data);
    // An unanswered read fails with its whole length as residue. The buffer comes back zeroed, not
    // left with the caller's 0x5A bytes.
    EXPECT_EQ(outcome.status, CswStatus::Failed);
    EXPECT_EQ(outcome.dwResidue, 512u);
    EXPECT_EQ(data, std::vector<uint8_t>(512, 0));
    // REQUEST SENSE right after the failure reports its sense key at byte 2.
    target.Run(*ParseCbw(Wrapper(4, 18, true, {0x03, 0, 0, 0, 18, 0})), data);
    EXPECT_EQ(data[2], 0x04); // hardware error
}

} // namespace
} // namespace zorn::sim
