// The emulator's state file: what survives a process, and how damaged files are refused.

#include "StateFile.hpp"
#include "FakeCpu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zorn::sim::test {
namespace {

// Each test gets its own file path. Any file left over is removed both before and after the test.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string szName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized test names contain '/', which would make the name a subfolder.
        std::replace(szName.begin(), szName.end(), '/', '-');
        szPath = ::testing::TempDir() + "zorn-sim-state-" + szName + ".bin";
        std::remove(szPath.c_str());
    }
    void TearDown() override { std::remove(szPath.c_str()); }

    void WriteRaw(const std::vector<uint8_t>& bytes) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the next attach reads it.
        std::ofstream(szPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> ReadRaw() {
        std::vector<uint8_t> bytes;
        bool bMissing = false;
        std::string szError;
        // Reads through the same loader the emulator uses. The test fails if the file cannot be
        // read.
        EXPECT_TRUE(ReadStateFile(szPath, bytes, bMissing, szError)) << szError;
        return bytes;
    }

    std::string szPath;
};

TEST_F(StateFileTest, EverythingThatMattersSurvivesAProcess) {
    {
        EmulatorConfig config;
        config.nChip = 9;
        VirtualEmulator first(config, FakeCpuFactory());
        std::string szError;
        // The file is attached before any change, so every following write is reflected in it.
        ASSERT_TRUE(first.AttachStateFile(szPath, szError)) << szError;
        Send(first, "FD 2A 00 00 00 00 05 00 02", true, std::vector<uint8_t>(512, 0x12));
        Send(first, "FD 05 00 00 40 1E 13 00 01 04", true, {0x9C});
        Send(first, "FD 05 00 00 00 03 13 00 01 01", true, {16});
        Send(first, "FD 01 00 00 01 23 00 01 02", true, {});
        Send(first, "FD 2A 00 00 00 40 02 00 01", true, std::vector<uint8_t>(512, 0x77));
        Send(first, "FD 2A 00 00 0A 00 13 00 01", true, std::vector<uint8_t>(512, 0x88));
        Send(first, "FD 2A 00 00 00 A8 04 00 01", true, std::vector<uint8_t>(512, 0x81));
        Send(first, "FF FF 00 00 02 00", true, {}); // PC
    }
    VirtualEmulator second(EmulatorConfig{}, FakeCpuFactory());
    std::string szError;
    ASSERT_TRUE(second.AttachStateFile(szPath, szError)) << szError;
    const EmulatorStatus status = second.Status();
    EXPECT_STREQ(status.pChip->szName, "KM2012");
    EXPECT_EQ(status.options[2], 0x9C);
    EXPECT_EQ(status.wPc, 0x0200);
    // The one breakpoint set by the first emulator.
    EXPECT_EQ(status.nBreakpoints, 1);
    EXPECT_EQ(SendIn(second, "FD 28 00 00 00 01 05 00 02", 512).data[0], 0x12);
    EXPECT_EQ(SendIn(second, "FD 04 00 00 00 03 13 00 01 01", 1).data[0], 16);
    EXPECT_EQ(SendIn(second, "FD 28 00 00 00 40 02 00 01", 512).data[0], 0x77);
    EXPECT_EQ(SendIn(second, "FD 28 00 00 0A 00 13 00 01", 512).data[0], 0x88);
    EXPECT_EQ(SendIn(second, "FD 28 00 00 00 A8 04 00 01", 512).data[0], 0x81);
}

TEST_F(StateFileTest, FirmwareAndRestartSurviveAProcess) {
    {
        EmulatorConfig config;
        config.bFirmware = false;
        // With zero enumerations away, the first enumeration after the restart is answered, as the
        // second emulator shows.
        config.nEnumerationsAway = 0;
        VirtualEmulator first(config, FakeCpuFactory());
        std::string szError;
        ASSERT_TRUE(first.AttachStateFile(szPath, szError));
        Send(first, "FF 2A 00 00 00 00 0E 00 01 00 00 00 00 01", true,
             std::vector<uint8_t>(512, 0xAB));
        // Without firmware, this reset restarts the device, so the saved state has it off the bus
        // with an image stored.
        Send(first, "FD FF", false, {});
    }
    EmulatorConfig config;
    config.bFirmware = false;
    VirtualEmulator second(config, FakeCpuFactory());
    std::string szError;
    ASSERT_TRUE(second.AttachStateFile(szPath, szError));
    // The saved off-bus state is restored. One enumeration brings the device back with firmware,
    // which the query reports as type 1.
    EXPECT_FALSE(second.Status().bOnBus);
    EXPECT_TRUE(second.AnswerEnumeration());
    EXPECT_EQ(SendIn(second, "F0 01", 1).data[0], 1);
    EXPECT_EQ(SendIn(second, "FF 28 00 00 00 00 0E 00 01", 512).data[0], 0xAB);
}

// An image write of `nSectors` sectors at sector `nFirst` (a byte address, 512 per sector).
std::string ImageWrite(uint32_t nFirst, uint32_t nSectors) {
    // The sector number becomes a byte address in block bytes 2-5, big-endian, and the count goes
    // in byte 8. For example, sector 7 is 3584, written as "00 00 0E 00".
    const uint32_t dwAddress = nFirst * 512;
    char szBlock[64];
    std::snprintf(szBlock, sizeof szBlock, "FF 2A %02X %02X %02X %02X 0E 00 %02X 00 00 00 00 01",
                  dwAddress >> 24, (dwAddress >> 16) & 0xFF, (dwAddress >> 8) & 0xFF,
                  dwAddress & 0xFF, nSectors);
    return szBlock;
}

// Only the address varies. The block gives seven bytes, so BlockFromText adds the signature.
std::string RegisterWrite(uint32_t dwAddress) {
    char szBlock[64];
    std::snprintf(szBlock, sizeof szBlock, "FD 2A %02X %02X %02X %02X 00 00 00", dwAddress >> 24,
                  (dwAddress >> 16) & 0xFF, (dwAddress >> 8) & 0xFF, dwAddress & 0xFF);
    return szBlock;
}

bool IsStoreFull(const EmuReply& reply) {
    // Full means a check condition with sense key illegal request and ASC out of resources.
    return reply.nScsiStatus == kStatusCheckCondition && reply.sense[2] == kSenseIllegalRequest &&
           reply.sense[12] == kAscOutOfResources;
}

// The image store and the register list refuse what their saver's loader would refuse, so a
// full store still loads, and the write that found it full changed nothing, in memory or file.
TEST_F(StateFileTest, FullStoresRefuseMoreAndStillLoad) {
    EmulatorConfig config;
    config.bFirmware = false;
    VirtualEmulator first(config, FakeCpuFactory());
    std::string szError;
    ASSERT_TRUE(first.AttachStateFile(szPath, szError)) << szError;
    ASSERT_TRUE(first.Hold(szError)) << szError;
    // 255 sectors fit the count byte. The loop writes whole chunks while they fit, leaving nLeft
    // sectors, fewer than 255, below kMaxSectors.
    constexpr uint32_t kChunk = 255;
    const std::vector<uint8_t> chunk(kChunk * 512, 0x5A);
    uint32_t nSectors = 0;
    while (nSectors + kChunk <= ImageStore::kMaxSectors) {
        ASSERT_EQ(Send(first, ImageWrite(nSectors, kChunk), true, chunk).reply.nScsiStatus, 0);
        nSectors += kChunk;
    }
    // One more than fits, as one write: none of it is kept.
    const uint32_t nLeft = ImageStore::kMaxSectors - nSectors;
    const std::vector<uint8_t> tail((nLeft + 1) * 512, 0xA5);
    // A write one sector past capacity is refused as a whole, while sector 0 still holds the first
    // chunk.
    EXPECT_TRUE(IsStoreFull(Send(first, ImageWrite(nSectors, nLeft + 1), true, tail).reply));
    EXPECT_EQ(SendIn(first, "FF 28 00 00 00 00 0E 00 01", 512).data[0], 0x5A);
    // Exactly nLeft sectors fit, which fills the store. After that, even a single new sector is
    // refused.
    EXPECT_EQ(
        Send(first, ImageWrite(nSectors, nLeft), true, std::vector<uint8_t>(nLeft * 512, 0xA5))
            .reply.nScsiStatus,
        0);
    EXPECT_TRUE(IsStoreFull(Send(first, ImageWrite(nSectors + nLeft, 1), true, chunk).reply));
    EXPECT_EQ(
        Send(first, ImageWrite(7, 1), true, std::vector<uint8_t>(512, 0x77)).reply.nScsiStatus,
        0); // a sector that is there already is rewritten

    const std::vector<uint8_t> value = {1, 2, 3, 4};
    // kMaxEmulatorRegisters distinct addresses fill the list. A new address is then refused, while
    // address 5, already there, can still be rewritten.
    for (uint32_t n = 0; n < kMaxEmulatorRegisters; ++n) {
        ASSERT_EQ(Send(first, RegisterWrite(n), true, value).reply.nScsiStatus, 0) << n;
    }
    EXPECT_TRUE(IsStoreFull(Send(first, RegisterWrite(0x10000000), true, value).reply));
    EXPECT_EQ(Send(first, RegisterWrite(5), true, value).reply.nScsiStatus, 0);
    ASSERT_TRUE(first.Release(szError)) << szError;

    // A failed write leaves the saved state as it was.
    const std::vector<uint8_t> saved = ReadRaw();
    EXPECT_TRUE(IsStoreFull(Send(first, RegisterWrite(0x10000001), true, value).reply));
    EXPECT_TRUE(IsStoreFull(Send(first, ImageWrite(0x20000, 1), true, chunk).reply));
    EXPECT_EQ(ReadRaw(), saved);

    VirtualEmulator second(config, FakeCpuFactory());
    ASSERT_TRUE(second.AttachStateFile(szPath, szError)) << szError;
    // Sector 7 is address 0x0E00, and it holds 0x77 from the rewrite.
    EXPECT_EQ(SendIn(second, "FF 28 00 00 0E 00 0E 00 01", 512).data[0], 0x77);
    EXPECT_EQ(
        SendIn(second, ImageWrite(ImageStore::kMaxSectors - 1, 1).replace(3, 2, "28"), 512).data[0],
        0xA5);
}

struct DamageCase {
    const char* szName;
    // Changes the bytes of a valid state file in place.
    void (*damage)(std::vector<uint8_t>&);
    const char* szMessage;
};

class DamagedStateFile : public StateFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStateFile, IsRefusedWithAClearMessageAndChangesNothing) {
    {
        // A default emulator writes a valid file, which the case then damages.
        VirtualEmulator writer(EmulatorConfig{}, FakeCpuFactory());
        std::string szError;
        ASSERT_TRUE(writer.AttachStateFile(szPath, szError));
    }
    std::vector<uint8_t> bytes = ReadRaw();
    GetParam().damage(bytes);
    WriteRaw(bytes);

    EmulatorConfig config;
    // The config's chip differs from the one in the file. After the refusal its name is still the
    // config's, so nothing was taken from the file.
    config.nChip = 5;
    VirtualEmulator emulator(config, FakeCpuFactory());
    std::string szError;
    EXPECT_FALSE(emulator.AttachStateFile(szPath, szError));
    EXPECT_NE(szError.find(GetParam().szMessage), std::string::npos) << szError;
    EXPECT_NE(szError.find(szPath), std::string::npos) << szError;
    EXPECT_STREQ(emulator.Status().pChip->szName, "KM3001");
    // The refused file is neither rewritten nor removed.
    EXPECT_EQ(ReadRaw(), bytes); // the bad file is left for the user to look at
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedStateFile,
    ::testing::Values(
        DamageCase{"foreign",
                   [](std::vector<uint8_t>& b) {
                       // Content of another kind entirely.
                       b.assign({'<', 'h', 't', 'm', 'l', '>'});
                   },
                   "not a virtual emulator state file"},
        DamageCase{"empty", [](std::vector<uint8_t>& b) { b.clear(); },
                   "not a virtual emulator state file"},
        DamageCase{"version", [](std::vector<uint8_t>& b) { b[8] = 99; }, "version 99"},
        DamageCase{"flipped", [](std::vector<uint8_t>& b) { b[100] ^= 1; }, "damaged"},
        DamageCase{"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); },
                   "damaged"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.szName; });

#ifndef _WIN32
TEST(StateFileDefault, FollowsTheXdgStateFolder) {
    const char* szOld = std::getenv("XDG_STATE_HOME");
    const std::string szSaved = szOld ? szOld : "";
    setenv("XDG_STATE_HOME", "/tmp/state-home", 1);
    // When XDG_STATE_HOME is set, the path goes under it.
    EXPECT_EQ(DefaultStatePath(), "/tmp/state-home/zorn/sim-state.bin");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", "/home/someone", 1);
    // Without it, the path falls back to HOME/.local/state.
    EXPECT_EQ(DefaultStatePath(), "/home/someone/.local/state/zorn/sim-state.bin");
    if (szOld) {
        setenv("XDG_STATE_HOME", szSaved.c_str(), 1);
    }
}
#else
TEST(StateFileDefault, FollowsLocalAppData) {
    // On Windows the path follows LOCALAPPDATA.
    _putenv_s("LOCALAPPDATA", "C:\\Users\\someone\\AppData\\Local");
    EXPECT_EQ(DefaultStatePath(), "C:\\Users\\someone\\AppData\\Local\\zorn\\sim-state.bin");
}
#endif

} // namespace
} // namespace zorn::sim::test
