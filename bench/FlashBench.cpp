// A whole flash download of a 32 KB image (KM4013) on the virtual emulator, as µVision's Load
// runs it: the commands it sends against the least the flow can do with (1 erase, 3 option
// words, one write per 4 KB, the option block, 1 checksum query, and the fixed bring-up, chip
// check and end commands), and its wall time by step.

#include "CoreCpu.hpp"
#include "Crc16.hpp"
#include "DriverContext.hpp"
#include "Paths.hpp"
#include "SimDeviceSource.hpp"
#include "VirtualEmulator.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kImageSize = 0x8000;
constexpr uint32_t kProgramBytes = kImageSize - 4; // all but the option block
constexpr uint32_t kRecordBytes = 0x1000;          // what µVision hands over at a time

// The emulator answers at once; the driver's diagnostics stay out of the figures.
class QuietHost final : public zorn::platform::HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override {
        zorn::platform::DefaultHost().Sleep(dwMilliseconds);
    }
    void DebugOutput(const char*) override {}
};

std::vector<uint8_t> programBytes;
std::vector<zorn::agdi::FlashBlockRecord> records;

uintptr_t HostCallback(int nCode, void* pArg) {
    if (nCode != zorn::agdi::kCallbackFlashBlock) {
        return 0;
    }
    static zorn::agdi::FlashBlockRecord end{};
    const auto* pCurrent = static_cast<zorn::agdi::FlashBlockRecord*>(pArg);
    const size_t nNext = pCurrent ? size_t(pCurrent - records.data()) + 1 : 0;
    return reinterpret_cast<uintptr_t>(nNext < records.size() ? &records[nNext] : &end);
}

void BM_Flash32K(benchmark::State& state) {
    QuietHost host;
    zorn::platform::ScopedHost scope(host);
    // Bring-up reads conf/zorn.ini below the host folder (the emulator has its firmware, so the
    // boot script is not run).
    const std::filesystem::path hostDir =
        std::filesystem::temp_directory_path() / "zorn-flash-bench";
    std::filesystem::create_directories(hostDir / "conf");
    std::ofstream(hostDir / "conf" / "zorn.ini") << "[USBTOOL]\nDEV_NUM=1\n";
    std::ofstream(hostDir / "conf" / "Zorn.conf") << "[Version]\nVersion = 1.0\n";
    SetModulePathOverride(hostDir.string().c_str());
    programBytes.resize(kProgramBytes);
    for (uint32_t i = 0; i < kProgramBytes; ++i) {
        programBytes[i] = uint8_t(i * 13 + 7);
    }
    records.clear();
    for (uint32_t dwStart = 0; dwStart < kProgramBytes; dwStart += kRecordBytes) {
        records.push_back({dwStart, std::min(kRecordBytes, kProgramBytes - dwStart),
                           programBytes.data() + dwStart, kProgramBytes});
    }
    std::vector<uint8_t> image = programBytes;
    image.resize(kImageSize, 0x00); // the option block of the default options is 0
    std::map<std::string, double> seconds;
    uint64_t nCommands = 0;
    for (auto _ : state) {
        zorn::sim::EmulatorConfig config;
        config.nChip = 3;
        auto emulator =
            std::make_shared<zorn::sim::VirtualEmulator>(config, zorn::sim::CoreCpuFactory());
        zorn::debugger::DriverContext driver(
            std::make_shared<zorn::sim::SimDeviceSource>(emulator));
        driver.SetStandardOutput([](const char*) {});
        driver.Init(0x0312, reinterpret_cast<void*>(&HostCallback));
        driver.Project().nChipType = 3;
        driver.Project().wFlashCrc = Crc16CcittFalse(image.data(), image.size());
        const auto timed = [&](const char* szStep,
                               uint32_t (zorn::debugger::DriverContext::*part)()) {
            const Clock::time_point start = Clock::now();
            const uint32_t dwResult = (driver.*part)();
            seconds[szStep] += std::chrono::duration<double>(Clock::now() - start).count();
            return dwResult;
        };
        if (timed("bring-up", &zorn::debugger::DriverContext::FlashConnect) ||
            timed("erase", &zorn::debugger::DriverContext::FlashErase) ||
            timed("program+verify", &zorn::debugger::DriverContext::FlashProgram)) {
            state.SkipWithError("the download failed");
            return;
        }
        nCommands = emulator->Counters().nCommands;
    }
    // Opening the emulator (INQUIRY); bring-up with firmware: type query, debug mode, 2 resets;
    // chip check: 2 identity bytes, device code, breakpoint, reset; erase, 3 option words; item
    // 20: reset, the writes, the option block, checksum, identity byte, breakpoint, end control.
    const uint64_t nMinimum = 1 + 4 + 5 + 1 + 3 + 1 + (kProgramBytes + 4095) / 4096 + 1 + 1 + 3;
    state.counters["commands"] = double(nCommands);
    state.counters["minimum"] = double(nMinimum);
    for (const auto& [szStep, dSeconds] : seconds) {
        state.counters[szStep + "_ms"] = 1000 * dSeconds / double(state.iterations());
    }
    SetModulePathOverride(nullptr);
    std::filesystem::remove_all(hostDir);
}

BENCHMARK(BM_Flash32K)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
