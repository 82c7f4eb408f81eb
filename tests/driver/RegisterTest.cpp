// AG_AllReg, AG_RegAcc and the register view against the program's register bank 2.

#include "BanksProgram.hpp"
#include "UvHarness.hpp"

#include <gtest/gtest.h>

namespace zorn::driver_test {
namespace {

class DriverRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        uv.Start();
        ASSERT_TRUE(uv.RunToSpin());
        uv.TakeLog();
        pView = static_cast<agdi::RegisterViewRegistration*>(uv.calls.at(0).pArg);
    }
    uint8_t TargetIdata(uint8_t nAddress) {
        return uv.emulator->WithState(
            [nAddress](sim::EmulatorState& s) { return s.pCpu->ReadIdata(nAddress); });
    }
    uint8_t TargetSfr(uint8_t nAddress) {
        return uv.emulator->WithState(
            [nAddress](sim::EmulatorState& s) { return s.pCpu->ReadSfr(nAddress); });
    }
    uint32_t RegAccRead(uint32_t nRegister) {
        uint32_t dwValue = 0;
        EXPECT_EQ(uv.driver->RegAcc(1, nRegister, &dwValue), 0u);
        return dwValue;
    }
    agdi::RegisterItem& Item(size_t n) { return pView->pItems[n]; }
    uint32_t Get(size_t n, int nCode = 0) { return pView->pfnGet(&Item(n), nCode); }

    UvSession uv;
    agdi::RegisterViewRegistration* pView = nullptr;
};

TEST_F(DriverRegisters, ReadsTheBankThatPswSelects) {
    const struct {
        uint32_t nRegister;
        uint32_t dwExpected;
    } kCases[] = {{3, 0x5A}, {20, 0xA5}, {24, 0x1234}, {0x500, 0xFF000000u | kAddress_spin}};
    for (const auto& c : kCases) {
        EXPECT_EQ(RegAccRead(c.nRegister), c.dwExpected) << c.nRegister;
    }
    EXPECT_EQ(uv.driver->WorkingRegisters().PSW & 0x18, 0x10);
    EXPECT_EQ(uv.driver->RegAcc(7, 0, nullptr), 3u);
}

TEST_F(DriverRegisters, WritesGoToTheTargetBank) {
    uint8_t nR3 = 0x77;
    EXPECT_EQ(uv.driver->RegAcc(2, 3, &nR3), 0u);
    EXPECT_EQ(TargetIdata(0x13), 0x77);
    EXPECT_EQ(TargetIdata(0x03), 0x00);
    uint16_t wDptr = 0xBEEF;
    uv.driver->RegAcc(2, 24, &wDptr);
    EXPECT_EQ(TargetSfr(0x82), 0xEF);
    EXPECT_EQ(TargetSfr(0x83), 0xBE);
    uint8_t nA = 0x01;
    uv.driver->RegAcc(2, 20, &nA);
    EXPECT_EQ(TargetSfr(0xE0), 0x01);
}

TEST_F(DriverRegisters, APcWriteOnlyMovesTheNextRunsStart) {
    uint32_t dwPc = 0xFF000010;
    uv.driver->RegAcc(2, 0x500, &dwPc);
    EXPECT_TRUE(uv.TakeLog().empty());
    EXPECT_EQ(RegAccRead(0x500), 0xFF000000u | kAddress_spin);
    uv.driver->AllReg(2, nullptr);
    uv.driver->RegAcc(2, 0x500, &dwPc);
    uv.TakeLog();
    EXPECT_EQ(RegAccRead(0x500), 0xFF000010u);
    EXPECT_TRUE(uv.TakeLog().empty());
    // A step ends the image's validity.
    uv.driver->GoStep(2, 1, nullptr);
    EXPECT_FALSE(uv.driver->bRegsValid);
}

TEST_F(DriverRegisters, StepsSendOneCommandEachAndReportThePc) {
    uv.driver->GoStep(2, 5, nullptr);
    const auto log = uv.TakeLog();
    int nSteps = 0;
    for (const auto& record : log) {
        nSteps += record.Family() == 0xFD && record.Operation() == 0x00 && record.block[7] == 4;
    }
    EXPECT_EQ(nSteps, 5);
    EXPECT_EQ(log.size(), 5u + 3u); // then the PC, SFR image and banks once
    EXPECT_EQ(uv.dwHostPc, uv.driver->WorkingRegisters().PC);
    EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u); // stop while nothing runs
}

TEST_F(DriverRegisters, ViewMarksAChangeForExactlyOneFurtherRead) {
    Get(0, int(0x80000000));
    EXPECT_EQ(uv.dwHostPc, 0xFF000000u | kAddress_spin);
    const size_t kA = 8;
    EXPECT_EQ(Get(kA), 0xA5u);
    EXPECT_STREQ(Item(kA).szValue, "0xa5");
    EXPECT_EQ(Item(kA).bChanged, 1);
    EXPECT_EQ(Item(kA).bRepaint, 1);
    Get(kA);
    EXPECT_EQ(Item(kA).bChanged, 0);
    EXPECT_EQ(Item(kA).bRepaint, 1);
    Get(kA);
    EXPECT_EQ(Item(kA).bChanged, 0);
    EXPECT_EQ(Item(kA).bRepaint, 0);
    // The PC item is repainted when it moves but never marked changed.
    const size_t kPc = 12;
    Get(kPc);
    EXPECT_EQ(Item(kPc).bChanged, 0);
    EXPECT_EQ(Item(kPc).bRepaint, 1);
    EXPECT_EQ(std::string(Item(kPc).szValue), [] {
        char sz[8];
        std::snprintf(sz, sizeof sz, "0x%04x", kAddress_spin);
        return std::string(sz);
    }());
    Get(kPc);
    EXPECT_EQ(Item(kPc).bRepaint, 0);
    EXPECT_STREQ((Get(17), Item(17).szValue), "2       "); // rs
}

TEST_F(DriverRegisters, ViewSetsPswFieldsThroughTheirMasks) {
    Get(0, int(0x80000000));
    const size_t kRs = 17;
    uint8_t nValue = 3;
    EXPECT_EQ(pView->pfnSet(&Item(kRs), &nValue), 1);
    EXPECT_EQ(TargetSfr(0xD0) & 0x18, 0x18);
    const uint8_t nOthers = TargetSfr(0xD0) & ~0x18 & ~0x01;
    nValue = 4;
    pView->pfnSet(&Item(kRs), &nValue);
    EXPECT_EQ(TargetSfr(0xD0) & 0x18, 0);
    EXPECT_EQ(TargetSfr(0xD0) & ~0x18 & ~0x01, nOthers); // parity follows A on the target
    uint8_t nR0 = 0x99;
    pView->pfnSet(&Item(0), &nR0);
    EXPECT_EQ(TargetIdata(0x00), 0x99); // bank 0 now
    EXPECT_EQ(pView->pfnSet(&Item(21), &nR0), 0);
}

TEST_F(DriverRegisters, SwitchingTheBankKeepsEveryBankAndShowsTheNewOne) {
    const struct {
        const char* szName;
        size_t nItem;
        uint8_t nValue;
    } kSwitches[] = {{"rs", 17, 3}, {"psw", 13, 0x18}};
    const std::vector<uint8_t> bank3 = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(uv.Write(0xF3000018, bank3), 0u);
        uint8_t nBackToBank2 = 2;
        pView->pfnSet(&Item(17), &nBackToBank2);
        Get(0, int(0x80000000));
        std::vector<uint8_t> bank2(8);
        for (uint8_t n = 0; n < 8; ++n) {
            bank2[n] = TargetIdata(uint8_t(0x10 + n));
        }
        uint8_t nValue = c.nValue;
        EXPECT_EQ(pView->pfnSet(&Item(c.nItem), &nValue), 1);
        EXPECT_EQ(TargetSfr(0xD0) & 0x18, 0x18);
        for (uint8_t n = 0; n < 8; ++n) {
            EXPECT_EQ(TargetIdata(uint8_t(0x18 + n)), bank3[n]) << int(n);
            EXPECT_EQ(TargetIdata(uint8_t(0x10 + n)), bank2[n]) << int(n);
            EXPECT_EQ(Get(n), bank3[n]) << int(n); // the view shows bank 3's registers
        }
        EXPECT_EQ(RegAccRead(5), bank3[5]);
    }
}

// A register write sends only SP, PSW, B, ACC, DPL and DPH: writing back the other SFRs would
// start a serial transmission through SBUF (or change port latches, or clear flags).
TEST_F(DriverRegisters, ARegisterWriteLeavesTheOtherSfrsAlone) {
    const auto serialBytes = [this] { return uv.emulator->Status().nSerialBytesSent; };
    const uint32_t nBefore = serialBytes();
    uint8_t nA = 0x42;
    ASSERT_EQ(uv.driver->RegAcc(2, 20, &nA), 0u);
    EXPECT_EQ(TargetSfr(0xE0), 0x42);
    EXPECT_EQ(serialBytes(), nBefore);
    for (const sim::CommandRecord& record : uv.TakeLog()) {
        if (record.Operation() == 0x2A && record.block[6] == 4) {
            const uint8_t nFirst = record.block[5];
            const uint8_t nLast = uint8_t(nFirst + record.block[8] - 1);
            EXPECT_TRUE((nFirst == 0x81 && nLast == 0x83) ||
                        (nFirst == nLast && (nFirst == 0xD0 || nFirst == 0xE0 || nFirst == 0xF0)))
                << std::hex << int(nFirst) << "-" << int(nLast);
        }
    }
    // A host write to SBUF itself is a transmission.
    ASSERT_EQ(uv.Write(0xF0000099, {0x55}), 0u);
    EXPECT_EQ(serialBytes(), nBefore + 1);
}

} // namespace
} // namespace zorn::driver_test
