// A run blocks its thread; µVision ends it from another one. These run under ThreadSanitizer in
// the linux-tsan preset.

#include "RunsProgram.hpp"
#include "UvHarness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zorn::driver_test {
namespace {

constexpr uint32_t kCode = 0xFF000000;

class DriverStop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(uv.Start(), 0u); }
    // Waits until the emulator has answered at least `nMore` further commands.
    bool WaitForCommands(uint64_t nMore) {
        const uint64_t nTarget = uv.emulator->Counters().nCommands + nMore;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (uv.emulator->Counters().nCommands < nTarget) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool InMainLoop(uint32_t dwPc) {
        const uint16_t wPc = uint16_t(dwPc);
        return (dwPc & 0xFF000000) == kCode && wPc >= kAddress_tick && wPc < kAddress_main + 16;
    }

    UvSession uv{true, RunsImage()};
};

TEST_F(DriverStop, AStopFromAnotherThreadEndsAGoOnAnEndlessLoop) {
    std::thread run([this] { uv.driver->GoStep(4, 0, nullptr); });
    ASSERT_TRUE(WaitForCommands(200));
    EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u);
    run.join();
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_FALSE(uv.driver->bStopRequest);
    EXPECT_TRUE(InMainLoop(uv.dwHostPc)) << std::hex << uv.dwHostPc;
    EXPECT_FALSE(uv.emulator->Status().bRunning);
    // The next go runs again.
    uv.AddBreakpoint(kAddress_pairsecond);
    uv.driver->GoStep(4, 0, nullptr);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_pairsecond);
}

TEST_F(DriverStop, AStopEndsTheRunEvenWhenTheEmulatorNeverReportsTheHalt) {
    uv.emulator->SetNeverHalted(true);
    std::thread run([this] { uv.driver->GoStep(4, 0, nullptr); });
    ASSERT_TRUE(WaitForCommands(200));
    uv.driver->GoStep(1, 0, nullptr);
    run.join();
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_EQ(uv.driver->Features() & 3u, 3u);
}

TEST_F(DriverStop, ASingleStepRunOfManyStepsEndsAtTheStop) {
    std::thread run([this] { uv.driver->GoStep(2, 0xFFFFFFFF, nullptr); });
    ASSERT_TRUE(WaitForCommands(200));
    uv.driver->GoStep(1, 0, nullptr);
    run.join();
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_LT(CountControl(uv.TakeLog(), protocol::kControlStep), 1000000u);
}

TEST_F(DriverStop, AConditionalBreakpointRunStepsUntilStopped) {
    uv.AddBreakpoint(kAddress_main, 1, 1);
    uv.TakeLog();
    std::thread run([this] { uv.driver->GoStep(4, 0, nullptr); });
    ASSERT_TRUE(WaitForCommands(200));
    EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u);
    run.join();
    const std::vector<sim::CommandRecord> log = uv.TakeLog();
    EXPECT_GT(CountControl(log, protocol::kControlStep), 50u);
    EXPECT_EQ(CountControl(log, protocol::kControlRun), 0u);
    EXPECT_TRUE(BreakpointCommands(log).empty());
    EXPECT_FALSE(uv.driver->bRunning);
}

TEST_F(DriverStop, UninitialisingDuringARunEndsItAndReportsTheLostLink) {
    std::thread run([this] { uv.driver->GoStep(4, 0, nullptr); });
    ASSERT_TRUE(WaitForCommands(200));
    uv.driver->Init(0x040C, nullptr);
    run.join();
    EXPECT_TRUE(uv.driver->bLinkLost);
    const std::vector<uintptr_t> params = uv.host.Params();
    EXPECT_GE(std::count(params.begin(), params.end(), agdi::kMsgLinkLost), 2);
}

TEST_F(DriverStop, TextSentDuringARunIsHandledWhileTheWindowThreadWaitsForTheDriver) {
    // µVision's window thread is inside a driver call when the run's text arrives; the
    // message is handled only once that call returns.
    uv.host.onSend = [this] {
        std::thread window([this] {
            uint32_t dwAddress = kCode | kAddress_tick;
            uv.driver->BpInfo(1, &dwAddress);
        });
        window.join();
    };
    uv.AddBreakpoint(kAddress_main, 1, 1); // conditional: the run prints its warning
    uv.AddBreakpoint(kAddress_tick);
    uv.driver->GoStep(4, 0, nullptr);
    uv.host.onSend = nullptr;
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
}

} // namespace
} // namespace zorn::driver_test
