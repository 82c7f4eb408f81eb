// What a run costs the host and how soon it notices a halt, with the virtual emulator answering
// at once. The driver core polls the target's run state; these measure that polling:
//   BM_RunCpu     - host CPU time (all threads of the process, the emulator's own work
//                   included) while the target runs for 2 s, in percent of one core;
//   BM_HaltToReturn - the time from the target halting (halted inside the emulator, between two
//                   polls, as a breakpoint or the halt button does on hardware) to AG_GoStep
//                   returning.

#include "CoreCpu.hpp"
#include "DriverContext.hpp"
#include "HexLoader.hpp"
#include "RunsProgram.hpp"
#include "SimDeviceSource.hpp"
#include "VirtualEmulator.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    Target()
        : emulator(std::make_shared<zorn::sim::VirtualEmulator>(zorn::sim::EmulatorConfig{},
                                                                 zorn::sim::CoreCpuFactory())),
          driver(std::make_shared<zorn::sim::SimDeviceSource>(emulator)) {
        std::vector<uint8_t> image(0x1000, 0xFF);
        std::string szError;
        zorn::sim::loadIntelHex(kProgramHex, image);
        emulator->LoadProgram(image, szError);
        driver.SetStandardOutput([](const char*) {});
        driver.Init(0x0100, nullptr);
    }
    ~Target() { driver.Init(0x040C, nullptr); }

    std::shared_ptr<zorn::sim::VirtualEmulator> emulator;
    zorn::debugger::DriverContext driver;
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_RunCpu(benchmark::State& state) {
    Target target;
    for (auto _ : state) {
        const double dCpuBefore = ProcessCpuSeconds();
        const uint64_t nCommandsBefore = target.emulator->Counters().nCommands;
        const Clock::time_point start = Clock::now();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            target.driver.GoStep(1, 0, nullptr);
        });
        target.driver.GoStep(4, 0, nullptr);
        stopper.join();
        const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - dCpuBefore) / dWall;
        state.counters["commands_per_s"] =
            double(target.emulator->Counters().nCommands - nCommandsBefore) / dWall;
        target.emulator->ClearLog();
    }
}
BENCHMARK(BM_RunCpu)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HaltToReturn(benchmark::State& state) {
    Target target;
    double dWorst = 0;
    for (auto _ : state) {
        Clock::time_point halted;
        std::thread halter([&] {
            // Long enough for the polling to have backed off to its sleeps.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            target.emulator->WithState([](zorn::sim::EmulatorState& s) { s.run.Halt(); });
            halted = Clock::now();
        });
        target.driver.GoStep(4, 0, nullptr);
        const Clock::time_point returned = Clock::now();
        halter.join();
        const double dDelay = std::chrono::duration<double>(returned - halted).count();
        dWorst = std::max(dWorst, dDelay);
        state.SetIterationTime(dDelay);
    }
    state.counters["worst_ms"] = dWorst * 1000;
}
BENCHMARK(BM_HaltToReturn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->UseManualTime();

} // namespace

BENCHMARK_MAIN();
