// A run blocks its thread; µVision ends it from another one. These run under ThreadSanitizer in
// the linux-tsan preset.

#include "RunsProgram.hpp"
#include "UvHarness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
    uv.AddBreakpoint(kAddress_pairfirst + 100); // set for the run, never reached
    std::thread run([this] { uv.driver->GoStep(4, 0, nullptr); });
    ASSERT_TRUE(WaitForCommands(200));
    ASSERT_EQ(uv.emulator->Status().nBreakpoints, 1);
    uv.driver->Init(0x040C, nullptr);
    run.join();
    EXPECT_TRUE(uv.driver->bLinkLost);
    const std::vector<uintptr_t> params = uv.host.Params();
    EXPECT_GE(std::count(params.begin(), params.end(), agdi::kMsgLinkLost), 2);
    EXPECT_EQ(uv.emulator->Status().nBreakpoints, 0); // nothing left for the next session
}

// A double click on stop: the second stop comes after the first one's halt cleared the running
// flag, before the run thread has looked at the request. The run must end all the same, for a
// go on breakpoints that hand a command to µVision and for a conditional run by single steps.
TEST_F(DriverStop, ASecondStopRightAfterTheFirstNeverUndoesIt) {
    uv.AddBreakpoint(kAddress_tick, 1, 0, "count\n");
    for (bool bConditional : {false, true}) {
        if (bConditional) {
            uv.AddBreakpoint(kAddress_main, 1, 1);
        }
        for (int nRound = 0; nRound < 10; ++nRound) {
            SCOPED_TRACE(testing::Message()
                         << "conditional " << bConditional << " round " << nRound);
            int nHits = 0;
            bool bWentOn = false;
            UvSession::onCall = [&](const HostCall& call) {
                if (call.nCode != agdi::kCallbackCommand || call.szText != "count\n") {
                    return;
                }
                if (++nHits == 1) {
                    std::thread window([this] {
                        EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u);
                        EXPECT_EQ(uv.driver->GoStep(1, 0, nullptr), 1u);
                    });
                    window.join();
                } else {
                    // The run went on after the stops: end it here rather than hang.
                    bWentOn = true;
                    uv.driver->bStopRequest = true;
                }
            };
            uv.driver->GoStep(4, 0, nullptr);
            UvSession::onCall = nullptr;
            EXPECT_FALSE(bWentOn);
            EXPECT_FALSE(uv.driver->bRunning);
            EXPECT_FALSE(uv.driver->bStopRequest);
        }
    }
}

// The same from a free-running second thread: two stops as fast as they come, many times over,
// against an endless step run. A watchdog ends a run that survives them.
TEST_F(DriverStop, DoubleStopsFromAnotherThreadAlwaysEndTheRun) {
    for (int nRound = 0; nRound < 30; ++nRound) {
        std::atomic<bool> bDone{false};
        std::atomic<bool> bRescued{false};
        std::thread run([&] {
            uv.driver->GoStep(2, 0xFFFFFFFF, nullptr);
            bDone = true;
        });
        while (!uv.driver->bRunning && !bDone) {
            std::this_thread::yield();
        }
        uv.driver->GoStep(1, 0, nullptr);
        uv.driver->GoStep(1, 0, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!bDone && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!bDone) {
            bRescued = true;
            uv.driver->bStopRequest = true;
        }
        run.join();
        ASSERT_FALSE(bRescued) << "round " << nRound;
    }
}

TEST_F(DriverStop, AFailedHaltAnswersZeroAndTheRunStillEnds) {
    uv.AddBreakpoint(kAddress_tick, 1, 0, "count\n");
    uint32_t dwStop = 0xFF;
    UvSession::onCall = [&](const HostCall& call) {
        if (call.nCode != agdi::kCallbackCommand || dwStop != 0xFF) {
            return;
        }
        sim::Fault fault;
        fault.nCommand = uint32_t(uv.emulator->Counters().nCommands + 1);
        fault.kind = sim::FaultKind::ScsiStatus;
        uv.emulator->AddFault(fault);
        std::thread([&] { dwStop = uv.driver->GoStep(1, 0, nullptr); }).join();
        EXPECT_TRUE(uv.driver->bRunning); // until the run call returns
    };
    uv.driver->GoStep(4, 0, nullptr);
    EXPECT_EQ(dwStop, 0u);
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_EQ(uv.emulator->Status().nBreakpoints, 0);
}

// The run thread holds the target lock while a command hangs in the device: the stop still
// returns, and the run ends normally once the command does.
TEST_F(DriverStop, AStopReturnsWhileTheRunThreadHangsInACommand) {
    uv.AddBreakpoint(kAddress_tick);
    std::atomic<std::thread::id> runThread{};
    std::mutex mutex;
    std::condition_variable wake;
    bool bHeld = false;
    bool bOpen = false;
    uv.onRequest = [&](const usb::ScsiRequest& request) {
        // The PC read after the halt, which the run thread sends holding the lock.
        const bool bPcRead = request.pBlock[0] == protocol::kFamilyControl &&
                             request.pBlock[1] == 0x03 &&
                             request.pBlock[protocol::kByteMode] == protocol::kStateProgramCounter;
        if (!bPcRead || std::this_thread::get_id() != runThread.load()) {
            return;
        }
        std::unique_lock lock(mutex);
        if (bOpen) {
            return;
        }
        bHeld = true;
        wake.notify_all();
        wake.wait(lock, [&] { return bOpen; });
    };
    std::thread run([&] {
        runThread = std::this_thread::get_id();
        uv.driver->GoStep(4, 0, nullptr);
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(20), [&] { return bHeld; }));
    }
    std::atomic<bool> bStopped{false};
    uint32_t dwStop = 0;
    std::thread stopper([&] {
        dwStop = uv.driver->GoStep(1, 0, nullptr);
        bStopped = true;
    });
    // A stop that waits for the hung command would wait for ever: the watchdog opens the gate.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!bStopped && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool bStoppedWhileHung = bStopped;
    {
        std::lock_guard lock(mutex);
        bOpen = true;
    }
    wake.notify_all();
    stopper.join();
    run.join();
    uv.onRequest = nullptr;
    EXPECT_TRUE(bStoppedWhileHung);
    EXPECT_EQ(dwStop, 0u); // the halt could not be sent; the run ended on the request
    EXPECT_FALSE(uv.driver->bStopRequest);
    EXPECT_EQ(uv.dwHostPc, kCode | kAddress_tick);
    EXPECT_FALSE(uv.driver->bRunning);
    EXPECT_FALSE(uv.driver->bLinkLost);
    // What the shadow held before the stop is not served after it.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(uv.Read(0xF3000030, bytes, 1), 0u);
    EXPECT_EQ(bytes[0], uv.TargetData(0x30));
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
