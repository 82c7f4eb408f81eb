// AG_AllReg, AG_RegAcc and the register view against the program's register bank 2.

#include "BanksProgram.hpp"
#include "UvHarness.hpp"

#include <gtest/gtest.h>

#include <functional>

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

// A register write changes the one register asked for: what memory writes did to the others
// since the registers were last read stays.
TEST_F(DriverRegisters, ARegisterWriteKeepsWhatMemoryWritesPutIntoTheOthers) {
    const struct {
        const char* szName;
        std::function<uint32_t(uint8_t)> writeR3;
    } kWays[] = {
        {"AG_RegAcc", [this](uint8_t nValue) { return uv.driver->RegAcc(2, 3, &nValue); }},
        {"register view",
         [this](uint8_t nValue) {
             return uint32_t(pView->pfnSet(&Item(3), &nValue) == 1 ? 0 : 1);
         }},
    };
    uint8_t nValue = 0x40;
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.szName);
        Get(0, int(0x80000000)); // the view and the working image hold the registers now
        RegAccRead(5);
        ASSERT_EQ(uv.Write(0xF3000015, {uint8_t(nValue + 1)}), 0u); // R5 of bank 2
        ASSERT_EQ(uv.Write(0xF00000E0, {uint8_t(nValue + 2)}), 0u); // ACC
        ASSERT_EQ(uv.Write(0xF0000082, {uint8_t(nValue + 3)}), 0u); // DPL
        EXPECT_EQ(way.writeR3(nValue), 0u);
        EXPECT_EQ(TargetIdata(0x13), nValue);
        EXPECT_EQ(TargetIdata(0x15), nValue + 1);
        EXPECT_EQ(TargetSfr(0xE0), nValue + 2);
        EXPECT_EQ(TargetSfr(0x82), nValue + 3);
        EXPECT_EQ(RegAccRead(5), nValue + 1u);
        nValue = uint8_t(nValue + 0x10);
    }
}

// A register write whose read or write fails answers the failure and leaves every register of
// the target as it was.
TEST_F(DriverRegisters, AFailedRegisterWriteFailsAndChangesNothing) {
    const auto snapshot = [this] {
        std::vector<uint8_t> state;
        for (uint8_t nSfr : {0x81, 0x82, 0x83, 0xD0, 0xE0, 0xF0}) {
            state.push_back(TargetSfr(nSfr));
        }
        for (uint8_t n = 0; n < 0x20; ++n) {
            state.push_back(TargetIdata(n));
        }
        return state;
    };
    // Each write changes its register to a value it does not hold, so that it always sends.
    const struct {
        const char* szName;
        std::function<bool()> write; // true when the write reported success
    } kWrites[] = {
        {"AG_RegAcc a",
         [this] {
             uint8_t nA = uint8_t(TargetSfr(0xE0) ^ 0x5A);
             return uv.driver->RegAcc(2, 20, &nA) == 0;
         }},
        {"AG_RegAcc r3",
         [this] {
             uint8_t nR3 = uint8_t(TargetIdata(uint8_t((TargetSfr(0xD0) & 0x18) + 3)) ^ 0x5A);
             return uv.driver->RegAcc(2, 3, &nR3) == 0;
         }},
        {"AG_RegAcc dptr",
         [this] {
             uint16_t wDptr = uint16_t((TargetSfr(0x83) << 8 | TargetSfr(0x82)) ^ 0x5A5A);
             return uv.driver->RegAcc(2, 24, &wDptr) == 0;
         }},
        {"view sp",
         [this] {
             uint8_t nSp = uint8_t(TargetSfr(0x81) ^ 0x0F);
             return pView->pfnSet(&Item(10), &nSp) == 1;
         }},
        {"view rs",
         [this] {
             uint8_t nRs = uint8_t(((TargetSfr(0xD0) >> 3) + 1) & 3);
             return pView->pfnSet(&Item(17), &nRs) == 1;
         }},
        // The image it writes back differs from the target in A (see below).
        {"AG_AllReg write", [this] { return uv.driver->AllReg(2, nullptr) == 0; }},
    };
    for (const auto& write : kWrites) {
        // Each command of the write in turn: the SFR image, the banks, the write itself.
        for (uint32_t nCommand = 1; nCommand <= 3; ++nCommand) {
            for (sim::FaultKind kind : {sim::FaultKind::ScsiStatus, sim::FaultKind::OsFailure,
                                        sim::FaultKind::ShortAnswer}) {
                SCOPED_TRACE(testing::Message() << write.szName << ", command " << nCommand
                                                << ", fault " << int(kind));
                Get(0, int(0x80000000));
                ASSERT_EQ(uv.Write(0xF00000E0, {uint8_t(TargetSfr(0xE0) ^ 0x33)}), 0u);
                const std::vector<uint8_t> before = snapshot();
                sim::Fault fault;
                fault.nCommand = uint32_t(uv.emulator->Counters().nCommands + nCommand);
                fault.kind = kind;
                uv.emulator->AddFault(fault);
                const uint64_t nFirst = uv.emulator->Counters().nCommands;
                const bool bReported = write.write();
                const bool bFaultHit = uv.emulator->Counters().nCommands >= nFirst + nCommand;
                ASSERT_TRUE(bFaultHit);
                // A short answer only fails a command that reads.
                if (bReported) {
                    EXPECT_EQ(kind, sim::FaultKind::ShortAnswer);
                    continue;
                }
                EXPECT_EQ(snapshot(), before);
                EXPECT_FALSE(uv.driver->bLinkLost);
                EXPECT_EQ(uv.host.messages.back().szText, "*** Error: Register write failed.\n");
            }
        }
    }
}

TEST_F(DriverRegisters, ABankSwitchWhoseNewBankCannotBeReadSaysTheWriteWasMade) {
    Get(0, int(0x80000000));
    const uint8_t nPsw = TargetSfr(0xD0);
    uint8_t nRs = uint8_t(((nPsw >> 3) + 1) & 3);
    sim::Fault fault;
    // The SFR image, the banks, the PSW write, then the new bank's read.
    fault.nCommand = uint32_t(uv.emulator->Counters().nCommands + 4);
    fault.kind = sim::FaultKind::ScsiStatus;
    uv.emulator->AddFault(fault);
    EXPECT_EQ(pView->pfnSet(&Item(17), &nRs), 0);
    EXPECT_EQ(uv.host.messages.back().szText,
              "*** Error: Register write done, but reading the new bank failed.\n");
    EXPECT_EQ((TargetSfr(0xD0) >> 3) & 3, nRs);
    // The next read shows the new bank.
    EXPECT_EQ(RegAccRead(5), TargetIdata(uint8_t(nRs * 8 + 5)));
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
