// Times the 8051 core and ucsim (s51) on the same program, side by side, and prints the
// instructions per second of each and their ratio. CPU time is measured, not wall time, so
// that other work on the machine does not skew the ratio.
//
// usage: sim_bench PROGRAM.ihx END_ADDRESS [S51]

#include "HexLoader.hpp"
#include "I8051Core.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct CoreRun {
    uint64_t instructions = 0;
    bool reachedEnd = false;
};

// One run from reset with fresh memories, as s51 gets.
CoreRun runCore(const std::vector<uint8_t>& code, uint16_t end) {
    std::vector<uint8_t> xdata(0x10000, 0);
    zorn::sim::I8051Core core;
    core.setCode(code);
    core.mapXdata(0, xdata);
    zorn::sim::BreakpointMap stops;
    stops.set(end);
    const bool reached = core.run(UINT64_MAX, &stops) == zorn::sim::StopReason::breakpoint;
    return {core.instructions(), reached};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM.ihx END_ADDRESS [S51]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const uint16_t end = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
    const std::string s51 = argc > 3 ? argv[3] : "s51";

    std::vector<uint8_t> code(0x10000, 0xFF);
    const zorn::sim::HexLoadResult loaded = zorn::sim::loadIntelHexFile(program, code);
    if (!loaded.ok) {
        std::fprintf(stderr, "sim_bench: %s\n", loaded.error.c_str());
        return 1;
    }

    // Our core: repeat for at least two seconds of CPU time and keep the fastest run.
    const CoreRun first = runCore(code, end);
    if (!first.reachedEnd) {
        std::fprintf(stderr, "sim_bench: the program never reaches 0x%04X\n", end);
        return 1;
    }
    double best = 1e30;
    double total = 0;
    int runs = 0;
    while (total < 2.0 || runs < 5) {
        const double start = processCpuSeconds();
        runCore(code, end);
        const double elapsed = processCpuSeconds() - start;
        best = std::min(best, elapsed);
        total += elapsed;
        ++runs;
    }
    const double coreRate = static_cast<double>(first.instructions) / best;
    std::printf("program      %s, %llu instructions to 0x%04X\n", program.c_str(),
                static_cast<unsigned long long>(first.instructions), end);
    std::printf("zorn core    %8.1f M instructions/s  (best of %d runs, %.4f s CPU each)\n",
                coreRate / 1e6, runs, best);
    std::fflush(stdout);

    // ucsim: one run to the same address; its CPU time includes loading, a few milliseconds.
    const std::string commands = "sim_bench.s51.cmd";
    std::ofstream(commands) << "file \"" << program << "\"\nbreak 0x" << std::hex << end
                            << "\nrun\nquit\n";
    const double before = childrenCpuSeconds();
    FILE* pipe =
        popen(("'" + s51 + "' -t 8052 -b -C " + commands + " </dev/null 2>&1").c_str(), "r");
    if (!pipe) {
        std::fprintf(stderr, "sim_bench: cannot start %s\n", s51.c_str());
        return 1;
    }
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    pclose(pipe);
    const double ucsimSeconds = childrenCpuSeconds() - before;
    if (output.find("Breakpoint") == std::string::npos) {
        std::fprintf(stderr, "sim_bench: s51 did not reach 0x%04X:\n%s", end, output.c_str());
        return 1;
    }
    const double ucsimRate = static_cast<double>(first.instructions) / ucsimSeconds;

    std::printf("ucsim (s51)  %8.1f M instructions/s  (%.3f s CPU)\n", ucsimRate / 1e6,
                ucsimSeconds);
    std::printf("ratio        %8.1f x\n", coreRate / ucsimRate);
    return 0;
}
