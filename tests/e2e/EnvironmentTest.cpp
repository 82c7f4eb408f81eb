// ZORN_EMULATOR=sim: the process's own device source becomes the virtual emulator, whose state
// lives in the file ZORN_SIM_STATE names, so a second "process" finds what the first left.

#include "SimSession.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorn::sim::e2e {
namespace {

// On Windows, _putenv_s with an empty value removes the variable, while setenv leaves it set but
// empty. The tests rely on an empty value counting as not set.
void SetEnv(const char* szName, const std::string& szValue) {
#ifdef _WIN32
    _putenv_s(szName, szValue.c_str());
#else
    setenv(szName, szValue.c_str(), 1);
#endif
}

class Environment : public ::testing::Test {
protected:
    // The environment is process-wide, so each test starts with no old state file and with chip
    // and firmware blanked, free of what an earlier test set.
    void SetUp() override {
        szState = ::testing::TempDir() + "zorn-e2e-sim-state.bin";
        std::remove(szState.c_str());
        SetEnv("ZORN_SIM_STATE", szState);
        SetEnv("ZORN_SIM_CHIP", "");
        SetEnv("ZORN_SIM_FIRMWARE", "");
    }
    void TearDown() override { std::remove(szState.c_str()); }
    std::string szState;
};

// Lower-case km3001 is accepted. The second open, with no chip set, reports KM3001, the ID byte
// and one breakpoint, all taken from the state file.
TEST_F(Environment, StatePersistsBetweenEmulatorsOfTheEnvironment) {
    SetEnv("ZORN_SIM_CHIP", "km3001");
    {
        std::string szError;
        auto pEmulator = OpenEmulatorFromEnvironment(szError);
        ASSERT_TRUE(pEmulator) << szError;
        // The interface and emulator are destroyed at the end of this block, before the state file
        // is opened again.
        protocol::VLCommInterface comm(std::make_shared<SimDeviceSource>(pEmulator));
        comm.DeviceManager().SetScsiIdentity("HELIXON", "USB-MSDC_DISK_A");
        ASSERT_TRUE(comm.DeviceManager().Enumerate());
        ASSERT_TRUE(comm.DeviceManager().SelectByIndex(0));
        ASSERT_EQ(comm.WriteIdByte(5, 0x77), 0);
        ASSERT_EQ(comm.SetBreakpoint(0x0123, 2, 1), 0);
    }
    SetEnv("ZORN_SIM_CHIP", "");
    std::string szError;
    auto pEmulator = OpenEmulatorFromEnvironment(szError);
    ASSERT_TRUE(pEmulator) << szError;
    EXPECT_STREQ(pEmulator->Status().pChip->szName, "KM3001");
    EXPECT_EQ(pEmulator->Status().nBreakpoints, 1);
    EXPECT_EQ(pEmulator->WithState([](EmulatorState& s) { return s.idRegisters[5]; }), 0x77);
}

TEST_F(Environment, BadSettingsAndFilesGiveClearErrors) {
    std::string szError;
    SetEnv("ZORN_SIM_CHIP", "KM9999");
    EXPECT_FALSE(OpenEmulatorFromEnvironment(szError));
    EXPECT_EQ(szError, "ZORN_SIM_CHIP: unknown chip \"KM9999\"");
    SetEnv("ZORN_SIM_CHIP", "");
    std::FILE* pFile = std::fopen(szState.c_str(), "wb");
    ASSERT_TRUE(pFile);
    std::fputs("just some text", pFile);
    std::fclose(pFile);
    // A state file holding arbitrary text is refused with a message rather than loaded.
    EXPECT_FALSE(OpenEmulatorFromEnvironment(szError));
    EXPECT_NE(szError.find("not a virtual emulator state file"), std::string::npos) << szError;
}

TEST_F(Environment, InstalledSourceIsFoundByAnUnchangedCommandInterface) {
    SetEnv("ZORN_EMULATOR", "sim");
    std::string szError;
    ASSERT_TRUE(InstallSimFromEnvironment(szError)) << szError;
    ASSERT_TRUE(InstalledEmulator());
    // InstallSimFromEnvironment has replaced the process-wide device source, so a default-built
    // interface enumerates the simulator.
    protocol::VLCommInterface comm; // the process's current source
    comm.DeviceManager().SetScsiIdentity("HELIXON", "USB-MSDC_DISK_A");
    ASSERT_TRUE(comm.DeviceManager().Enumerate());
    ASSERT_EQ(comm.DeviceManager().GetCount(), 1);
    ASSERT_TRUE(comm.DeviceManager().SelectByIndex(0));
    uint8_t nModel = 0;
    EXPECT_EQ(comm.ReadIdByte(1, nModel), 0);
    EXPECT_EQ(nModel, 0x03); // KM4013 unless told otherwise
    // Clears the process-wide source so that later tests in the process do not find the simulator.
    usb::SetCurrentDeviceSource(nullptr);
}

} // namespace
} // namespace zorn::sim::e2e
