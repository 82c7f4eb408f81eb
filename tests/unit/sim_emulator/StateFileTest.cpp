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

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string szName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(szName.begin(), szName.end(), '/', '-');
        szPath = ::testing::TempDir() + "zorn-sim-state-" + szName + ".bin";
        std::remove(szPath.c_str());
    }
    void TearDown() override { std::remove(szPath.c_str()); }

    void WriteRaw(const std::vector<uint8_t>& bytes) {
        std::ofstream(szPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> ReadRaw() {
        std::vector<uint8_t> bytes;
        bool bMissing = false;
        std::string szError;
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
        config.nEnumerationsAway = 0;
        VirtualEmulator first(config, FakeCpuFactory());
        std::string szError;
        ASSERT_TRUE(first.AttachStateFile(szPath, szError));
        Send(first, "FF 2A 00 00 00 00 0E 00 01 00 00 00 00 01", true,
             std::vector<uint8_t>(512, 0xAB));
        Send(first, "FD FF", false, {});
    }
    EmulatorConfig config;
    config.bFirmware = false;
    VirtualEmulator second(config, FakeCpuFactory());
    std::string szError;
    ASSERT_TRUE(second.AttachStateFile(szPath, szError));
    EXPECT_FALSE(second.Status().bOnBus);
    EXPECT_TRUE(second.AnswerEnumeration());
    EXPECT_EQ(SendIn(second, "F0 01", 1).data[0], 1);
    EXPECT_EQ(SendIn(second, "FF 28 00 00 00 00 0E 00 01", 512).data[0], 0xAB);
}

struct DamageCase {
    const char* szName;
    void (*damage)(std::vector<uint8_t>&);
    const char* szMessage;
};

class DamagedStateFile : public StateFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStateFile, IsRefusedWithAClearMessageAndChangesNothing) {
    {
        VirtualEmulator writer(EmulatorConfig{}, FakeCpuFactory());
        std::string szError;
        ASSERT_TRUE(writer.AttachStateFile(szPath, szError));
    }
    std::vector<uint8_t> bytes = ReadRaw();
    GetParam().damage(bytes);
    WriteRaw(bytes);

    EmulatorConfig config;
    config.nChip = 5;
    VirtualEmulator emulator(config, FakeCpuFactory());
    std::string szError;
    EXPECT_FALSE(emulator.AttachStateFile(szPath, szError));
    EXPECT_NE(szError.find(GetParam().szMessage), std::string::npos) << szError;
    EXPECT_NE(szError.find(szPath), std::string::npos) << szError;
    EXPECT_STREQ(emulator.Status().pChip->szName, "KM3001");
    EXPECT_EQ(ReadRaw(), bytes); // the bad file is left for the user to look at
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedStateFile,
    ::testing::Values(
        DamageCase{"foreign",
                   [](std::vector<uint8_t>& b) {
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
    EXPECT_EQ(DefaultStatePath(), "/tmp/state-home/zorn/sim-state.bin");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(DefaultStatePath(), "/home/someone/.local/state/zorn/sim-state.bin");
    if (szOld) {
        setenv("XDG_STATE_HOME", szSaved.c_str(), 1);
    }
}
#else
TEST(StateFileDefault, FollowsLocalAppData) {
    _putenv_s("LOCALAPPDATA", "C:\\Users\\someone\\AppData\\Local");
    EXPECT_EQ(DefaultStatePath(), "C:\\Users\\someone\\AppData\\Local\\zorn\\sim-state.bin");
}
#endif

} // namespace
} // namespace zorn::sim::test
