// Memory reads and writes through AG_MemAcc, checked byte for byte against the program's
// effects and command for command against the emulator's log.

#include "UvHarness.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zorn::driver_test {
namespace {

// One memory block the emulator received.
struct Frame {
    uint8_t nSpace;
    uint16_t wAddress;
    uint16_t wCount;
    uint32_t dwLength;
};

std::vector<Frame> Frames(const std::vector<sim::CommandRecord>& log) {
    std::vector<Frame> frames;
    for (const sim::CommandRecord& record : log) {
        frames.push_back({record.block[6], uint16_t(record.block[4] << 8 | record.block[5]),
                          uint16_t(record.block[7] << 8 | record.block[8]), record.dwLength});
    }
    return frames;
}

void ExpectFrames(const std::vector<Frame>& actual, const std::vector<Frame>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(actual[n].nSpace, expected[n].nSpace) << n;
        EXPECT_EQ(actual[n].wAddress, expected[n].wAddress) << n;
        EXPECT_EQ(actual[n].wCount, expected[n].wCount) << n;
        EXPECT_EQ(actual[n].dwLength, expected[n].dwLength) << n;
    }
}

class DriverMemory : public ::testing::Test {
protected:
    void SetUp() override {
        uv.Start();
        uv.driver->Settings().dwOptFlags = 0x707; // every cache and read-ahead on
        ASSERT_TRUE(uv.RunToSpin());
        uv.TakeLog();
    }
    UvSession uv;
};

struct ReadStep {
    const char* szName;
    uint32_t dwAddress;
    uint32_t dwCount;
    std::vector<Frame> frames;
    std::vector<std::pair<size_t, uint8_t>> bytes; // index, value
};

// In order: each step sees the shadow the steps before it left.
const ReadStep kReads[] = {
    {"code fetches one read-ahead chunk", 0xFF000000, 16, {{5, 0x0000, 0x0800, 2048}}, {}},
    {"code again comes from the shadow", 0xFF000000, 16, {}, {}},
    {"code within the chunk too", 0xFF000100, 64, {}, {}},
    {"code beyond 0x8000 reads zeros", 0xFF008000, 16, {}, {{0, 0}, {15, 0}}},
    {"xdata low window",
     0x01000040,
     4,
     {{0x13, 0x0040, 0x0800, 2048}},
     {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}}},
    {"xdata again from the shadow", 0x01000040, 4, {}, {{3, 0x44}}},
    {"xdata between the windows reads zeros", 0x01002000, 16, {}, {{0, 0}, {15, 0}}},
    {"xdata into the system window",
     0x01003FF0,
     64,
     {{0x13, 0x4000, 0x0800, 2048}},
     {{0, 0}, {15, 0}, {0x30, 0xA1}, {0x31, 0xB2}}},
    {"data then SFRs, high to low",
     0xF000007E,
     4,
     {{1, 0x007E, 2, 512}, {4, 0x0081, 1, 512}, {4, 0x0080, 1, 512}},
     {}},
    {"bank 2 from the register read", 0xF3000010, 8, {}, {{3, 0x5A}}},
    {"idata above the banks", 0xF3000080, 16, {{2, 0x0080, 16, 512}}, {}},
    {"idata again from the shadow", 0xF3000080, 16, {}, {}},
    {"SFRs one by one",
     0xF0000080,
     4,
     {{4, 0x0083, 1, 512}, {4, 0x0082, 1, 512}, {4, 0x0081, 1, 512}, {4, 0x0080, 1, 512}},
     {{2, 0x34}, {3, 0x12}}},
    {"SFRs never from the shadow",
     0xF0000082,
     2,
     {{4, 0x0083, 1, 512}, {4, 0x0082, 1, 512}},
     {{0, 0x34}, {1, 0x12}}},
    {"no space reads nothing", 0x00000010, 4, {}, {{0, 0xEE}}},
};

TEST_F(DriverMemory, ReadsEverySpaceWithTheCommandsTheShadowAllows) {
    for (const ReadStep& step : kReads) {
        SCOPED_TRACE(step.szName);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(uv.Read(step.dwAddress, bytes, step.dwCount), 0u);
        ExpectFrames(Frames(uv.TakeLog()), step.frames);
        for (const auto& [nIndex, nValue] : step.bytes) {
            EXPECT_EQ(bytes[nIndex], nValue) << nIndex;
        }
        if (step.dwAddress >> 24 == 0xFF && (step.dwAddress & 0xFFFF) < 0x1000) {
            const auto first = uv.image.begin() + (step.dwAddress & 0xFFFF);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), first));
        }
    }
    EXPECT_TRUE(uv.host.messages.empty());
}

TEST_F(DriverMemory, AfterAStepIdataIsReadAgainButCodeStaysCached) {
    std::vector<uint8_t> bytes;
    uv.Read(0xFF000000, bytes, 16);
    uv.Read(0xF3000080, bytes, 16);
    uv.driver->GoStep(2, 1, nullptr);
    uv.TakeLog();
    uv.Read(0xFF000000, bytes, 16);
    EXPECT_TRUE(uv.TakeLog().empty());
    uv.Read(0xF3000080, bytes, 16);
    EXPECT_EQ(uv.TakeLog().size(), 1u);
}

TEST_F(DriverMemory, WritesReachTheTargetAndTheShadow) {
    // SFR pair: the higher address goes first, with the buffer's second byte.
    EXPECT_EQ(uv.Write(0xF0000082, {0x78, 0x56}), 0u);
    ExpectFrames(Frames(uv.TakeLog()), {{4, 0x0083, 1, 512}, {4, 0x0082, 1, 512}});
    uint16_t wDptr = 0;
    uv.driver->RegAcc(1, 24, &wDptr);
    EXPECT_EQ(wDptr, 0x5678);
    uv.TakeLog();

    // xdata in the low window: one block of the control family, then served from the shadow.
    EXPECT_EQ(uv.Write(0x01000100, {1, 2, 3}), 0u);
    const auto log = uv.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Family(), 0xFD);
    EXPECT_EQ(log[0].Operation(), 0x2A);
    ExpectFrames(Frames(log), {{0x13, 0x0100, 3, 512}});
    std::vector<uint8_t> bytes;
    uv.Read(0x01000100, bytes, 3);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(uv.TakeLog().empty());
    EXPECT_EQ(
        uv.emulator->WithState([](sim::EmulatorState& s) { return s.pCpu->ReadXdata(0x102); }), 3);

    // Between the windows nothing is sent and reads still give zeros.
    EXPECT_EQ(uv.Write(0x01002000, {9, 9}), 0u);
    EXPECT_TRUE(uv.TakeLog().empty());
    uv.Read(0x01002000, bytes, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0}));

    // Code is written only by the flash download.
    EXPECT_EQ(uv.Write(0xFF000000, {0}), 0u);
    EXPECT_TRUE(uv.TakeLog().empty());
    EXPECT_TRUE(uv.host.messages.empty());
}

TEST_F(DriverMemory, WritingTheRegisterBanksMakesTheNextRegisterReadAskTheTarget) {
    EXPECT_EQ(uv.driver->AllReg(2, nullptr), 0u);
    uv.TakeLog();
    uint8_t nR3 = 0;
    uv.driver->RegAcc(1, 3, &nR3);
    EXPECT_TRUE(uv.TakeLog().empty());
    uv.Write(0xF3000005, {0x42});
    uv.TakeLog();
    uv.driver->RegAcc(1, 3, &nR3);
    EXPECT_EQ(uv.TakeLog().size(), 3u); // PC, SFR image, banks
}

TEST_F(DriverMemory, WritingTheReadOnlyXdataEndsDebugging) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(uv.Read(0xFE000040, bytes, 1), 0u);
    EXPECT_EQ(uv.Write(0xFE000040, {1}), 5u);
    EXPECT_TRUE(uv.driver->bLinkLost);
    EXPECT_EQ(uv.host.Params(),
              (std::vector<uintptr_t>{agdi::kMsgTextConnected, agdi::kMsgTextConnected,
                                      agdi::kMsgLinkLost}));
    EXPECT_EQ(uv.host.messages[0].szText, "write fail.\n");
    EXPECT_EQ(uv.host.messages[1].szText, "*** Error: Commdev disconnected.\n");
    EXPECT_NE(std::find(uv.host.debugLines.begin(), uv.host.debugLines.end(), "EVal:5,cd:2 "),
              uv.host.debugLines.end());
}

// Which second read of a space goes to the emulator, for the cache switches that matter: each
// switch alone, none, the default 0x700 and all of them.
TEST(DriverMemoryCache, EachSwitchServesOnlyItsOwnSpaceFromTheShadow) {
    const struct {
        const char* szName;
        uint32_t dwAddress;
        uint32_t dwSwitch;   // 0: served without a switch
        uint16_t wReadAhead; // bytes 7-8 of the first read with the switch on (read-ahead)
    } kSpaces[] = {
        {"code", 0xFF000000, 0x004, 0x0800},
        {"xdata", 0x01000040, 0x002, 0x0800},
        {"idata", 0xF3000080, 0x001, 0},
        {"data", 0xF0000040, 0, 0},
    };
    for (uint32_t dwFlags : {0x000u, 0x700u, 0x701u, 0x702u, 0x704u, 0x707u}) {
        UvSession uv;
        uv.Start();
        uv.driver->Settings().dwOptFlags = dwFlags;
        for (const auto& space : kSpaces) {
            SCOPED_TRACE(testing::Message() << space.szName << " with 0x" << std::hex << dwFlags);
            const bool bCached = space.dwSwitch == 0 || (dwFlags & space.dwSwitch) != 0;
            std::vector<uint8_t> first;
            std::vector<uint8_t> second;
            uv.TakeLog();
            EXPECT_EQ(uv.Read(space.dwAddress, first, 4), 0u);
            const std::vector<Frame> frames = Frames(uv.TakeLog());
            ASSERT_EQ(frames.size(), 1u);
            const bool bReadAhead = space.wReadAhead && (dwFlags & space.dwSwitch);
            EXPECT_EQ(frames[0].wCount, bReadAhead ? space.wReadAhead : 4);
            EXPECT_EQ(uv.Read(space.dwAddress, second, 4), 0u);
            EXPECT_EQ(uv.TakeLog().size(), bCached ? 0u : 1u);
            EXPECT_EQ(first, second);
        }
    }
}

TEST_F(DriverMemory, TheReadOnlyXdataViewNeverServesOrOverwritesOtherAddresses) {
    std::vector<uint8_t> bytes;
    // Read-ahead fills xdata from 0x0000; the view of 0x4020 shares the low byte 0x20.
    uv.Read(0x01000000, bytes, 0x40);
    uv.TakeLog();
    EXPECT_EQ(uv.Read(0xFE004020, bytes, 2), 0u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA1, 0xB2}));
    EXPECT_EQ(uv.TakeLog().size(), 1u);
    // A read-ahead through the view leaves the xdata shadow as it was.
    uv.Read(0xFE000040, bytes, 4);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    uv.TakeLog();
    uv.Read(0x01000040, bytes, 4);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_TRUE(uv.TakeLog().empty());
}

TEST_F(DriverMemory, AnXdataWriteFromTheGapIntoTheSystemWindowWritesTheWindowPart) {
    EXPECT_EQ(uv.Write(0x01003FFE, {1, 2, 0x5C, 0x6D}), 0u);
    ExpectFrames(Frames(uv.TakeLog()), {{0x13, 0x4000, 2, 512}});
    const auto target = [this](uint16_t wAddress) {
        return uv.emulator->WithState(
            [wAddress](sim::EmulatorState& s) { return s.pCpu->ReadXdata(wAddress); });
    };
    EXPECT_EQ(target(0x4000), 0x5C);
    EXPECT_EQ(target(0x4001), 0x6D);
    std::vector<uint8_t> bytes;
    uv.Read(0x01003FFE, bytes, 4);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0x5C, 0x6D}));
}

// After a register write every cached byte of the banks reads as the target holds it, also
// with the default options, under which data memory is served without a switch.
TEST_F(DriverMemory, RegisterWritesLeaveNoStaleBankBytesInTheShadow) {
    uv.driver->Settings().dwOptFlags = 0x700;
    const struct {
        const char* szName;
        std::function<void(UvSession&, uint8_t)> write;
    } kWrites[] = {{"AG_RegAcc", [](UvSession& s, uint8_t n) { s.driver->RegAcc(2, 3, &n); }},
                   {"register view", [](UvSession& s, uint8_t n) {
                        auto* pView =
                            static_cast<agdi::RegisterViewRegistration*>(s.calls.at(0).pArg);
                        s.driver->ViewGet(nullptr, int(0x80000000));
                        s.driver->ViewSet(&pView->pItems[3], &n);
                    }}};
    uint8_t nValue = 0x60;
    for (const auto& write : kWrites) {
        SCOPED_TRACE(write.szName);
        std::vector<uint8_t> bytes;
        uint8_t nR3 = 0;
        uv.driver->RegAcc(1, 3, &nR3); // the register read stores the banks in the shadow
        uv.Read(0xF0000013, bytes, 1);
        write.write(uv, ++nValue);
        ASSERT_EQ(uv.TargetData(0x13), nValue);
        uv.Read(0xF0000013, bytes, 1);
        EXPECT_EQ(bytes[0], nValue);
    }
}

// The register image follows memory writes to what it holds: the banks and its six SFRs.
TEST_F(DriverMemory, MemoryWritesToRegisterSfrsEndTheRegisterImagesValidity) {
    const struct {
        uint32_t dwAddress;
        uint32_t nRegister;
        uint32_t dwExpected;
    } kCases[] = {{0xF00000E0, 20, 0x77}, {0xF0000082, 24, 0x1277}, {0xF0000013, 3, 0x77}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwAddress);
        EXPECT_EQ(uv.driver->AllReg(2, nullptr), 0u);
        EXPECT_EQ(uv.Write(c.dwAddress, {0x77}), 0u);
        uint32_t dwValue = 0;
        uv.driver->RegAcc(1, c.nRegister, &dwValue);
        EXPECT_EQ(dwValue, c.dwExpected);
    }
    // Other SFRs leave the image alone.
    uv.driver->AllReg(2, nullptr);
    uv.Write(0xF0000090, {0x01});
    EXPECT_TRUE(uv.driver->bRegsValid);
}

TEST_F(DriverMemory, AccessCodesThreeAndFourForceCodeAndOthersAreUnsupported) {
    std::vector<uint8_t> bytes(16);
    agdi::MemoryRange range{};
    range.dwAddress = 0x01000000; // any prefix: code is read
    EXPECT_EQ(uv.driver->MemAcc(4, bytes.data(), &range, 16), 0u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), uv.image.begin()));
    uv.TakeLog();
    range.dwAddress = 0x01000040;
    EXPECT_EQ(uv.driver->MemAcc(3, bytes.data(), &range, 4), 0u);
    EXPECT_TRUE(uv.TakeLog().empty()); // a code write changes nothing
    EXPECT_EQ(uv.driver->MemAcc(7, bytes.data(), &range, 4), 3u);
    EXPECT_TRUE(uv.driver->bLinkLost);
    EXPECT_NE(std::find(uv.host.debugLines.begin(), uv.host.debugLines.end(), "EVal:3,cd:7 "),
              uv.host.debugLines.end());
}

TEST_F(DriverMemory, AFailedWriteTransferReportsWriteFail) {
    std::vector<uint8_t> bytes;
    uv.Read(0x01000040, bytes, 4);
    sim::Fault fault;
    fault.nCommand = uint32_t(uv.emulator->Counters().nCommands + 1);
    fault.kind = sim::FaultKind::ScsiStatus;
    uv.emulator->AddFault(fault);
    EXPECT_EQ(uv.Write(0x01000040, {9, 9}), 5u);
    ASSERT_FALSE(uv.host.messages.empty());
    EXPECT_EQ(uv.host.messages[0].szText, "write fail.\n");
    EXPECT_TRUE(uv.driver->bLinkLost);
}

// Data and idata end at 0xFF: a longer request serves the bytes there are and reads zeros past
// them, and writes drop what lies past them, instead of wrapping into other offsets.
TEST_F(DriverMemory, RequestsLongerThanDataOrIdataStopAtItsEnd) {
    const struct {
        const char* szName;
        uint32_t dwAddress;
        uint32_t dwCount;
    } kCases[] = {
        {"data from 0", 0xF0000000, 0x200},
        {"idata from 0", 0xF3000000, 0x180},
        {"idata from 0x80", 0xF3000080, 0x101},
        {"data from 0xF0", 0xF00000F0, 0x120},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(uv.Read(c.dwAddress, bytes, c.dwCount), 0u);
        const uint32_t dwFirst = c.dwAddress & 0xFF;
        const uint32_t dwInSpace = 0x100 - dwFirst;
        for (uint32_t n = 0; n < c.dwCount; ++n) {
            const uint32_t dwOffset = dwFirst + n;
            const bool bSfr = c.dwAddress >> 24 == 0xF0 && dwOffset >= 0x80;
            // SBUF reads what arrived, not what the driver may compare it with.
            if (n < dwInSpace && dwOffset != 0x99) {
                const uint8_t nTarget =
                    bSfr ? uv.TargetSfr(uint8_t(dwOffset)) : uv.TargetData(uint8_t(dwOffset));
                ASSERT_EQ(bytes[n], nTarget) << std::hex << dwOffset;
            } else if (n >= dwInSpace) {
                ASSERT_EQ(bytes[n], 0) << std::hex << dwOffset;
            }
        }
        for (const sim::CommandRecord& record : uv.TakeLog()) {
            const uint32_t dwAddress = uint32_t(record.block[4]) << 8 | record.block[5];
            EXPECT_LT(dwAddress, 0x100u);
            EXPECT_GE(dwAddress, dwFirst);
        }
        EXPECT_TRUE(uv.host.messages.empty());
        EXPECT_FALSE(uv.driver->bLinkLost);
    }
    // A write past the end of idata writes the bytes up to 0xFF and nothing at 0x00.
    const uint8_t nIdata0 = uv.TargetData(0x00);
    ASSERT_EQ(uv.Write(0xF30000FE, std::vector<uint8_t>(0x103, 0x6C)), 0u);
    EXPECT_EQ(uv.TargetData(0xFE), 0x6C);
    EXPECT_EQ(uv.TargetData(0xFF), 0x6C);
    EXPECT_EQ(uv.TargetData(0x00), nIdata0);
    std::vector<uint8_t> bytes;
    uv.Read(0xF3000000, bytes, 1);
    EXPECT_EQ(bytes[0], nIdata0);
}

TEST_F(DriverMemory, ACodeRequestAcrossTheEndOfCodeSpaceReadsZerosPastIt) {
    for (const uint32_t dwCount : {3u, 0x81u, 0x101u}) {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(uv.Read(0xFF007FFE, bytes, dwCount), 0u) << dwCount;
        for (uint32_t n = 2; n < dwCount; ++n) {
            ASSERT_EQ(bytes[n], 0) << dwCount << " " << n;
        }
    }
}

// An address without a space (prefix 0x00) reaches neither the target nor the shadow: the code
// at offset 0 still reads what the flash holds.
TEST_F(DriverMemory, AWriteWithoutASpaceLeavesTheCodeShadowAlone) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(uv.Read(0xFF000000, bytes, 4), 0u);
    uv.TakeLog();
    EXPECT_EQ(uv.Write(0x00000000, {0xAA, 0xBB, 0xCC, 0xDD}), 0u);
    EXPECT_TRUE(uv.TakeLog().empty());
    ASSERT_EQ(uv.Read(0xFF000000, bytes, 4), 0u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), uv.image.begin()));
}

TEST_F(DriverMemory, AttributeWordsOfTheCodeMap) {
    agdi::MemoryRange range{};
    range.dwAddress = 0xFF007FFF;
    EXPECT_EQ(uv.driver->MemAtt(2, 0, &range), 0u);
    ASSERT_NE(range.pAttribute, nullptr);
    EXPECT_EQ(*range.pAttribute & 0x7, 3);
    range = {};
    range.dwAddress = 0xFF008000;
    uv.driver->MemAtt(2, 0, &range);
    EXPECT_EQ(range.pAttribute, nullptr);
    // Mapping with 0 gives every access bit.
    range = {};
    range.dwAddress = 0x01004000;
    range.dwLength = 0x100;
    EXPECT_EQ(uv.driver->MemAtt(1, 0, &range), 0u);
    range.dwAddress = 0x01004010;
    uv.driver->MemAtt(2, 0, &range);
    ASSERT_NE(range.pAttribute, nullptr);
    EXPECT_EQ(*range.pAttribute & 0x7, 7);
}

} // namespace
} // namespace zorn::driver_test
