// Times the INI and boot-script parsers on large files: many empty sections, many keys in one
// section. Both must grow linearly with the file; the sizes are the ones that once took tens of
// seconds. Each case writes its file once and loads it per iteration.

#include "BootScript.hpp"
#include "IniFile.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string emptySections(int nCount) {
    std::string text;
    for (int n = 0; n < nCount; ++n) {
        text += "[Section " + std::to_string(n) + "]\n";
    }
    return text;
}

std::string manyKeys(int nCount) {
    std::string text = "[Step 1]\n";
    for (int n = 0; n < nCount; ++n) {
        text += "Key" + std::to_string(n) + " = " + std::to_string(n) + "\n";
    }
    return text;
}

// The file of one case, removed when the case ends.
class BenchFile {
public:
    explicit BenchFile(const std::string& text)
        : m_path((std::filesystem::temp_directory_path() /
                  ("zorn-parse-bench-" + std::to_string(std::hash<std::string>{}(text)) + ".ini"))
                     .string()) {
        std::FILE* pFile = std::fopen(m_path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), pFile);
        std::fclose(pFile);
    }
    ~BenchFile() { std::filesystem::remove(m_path); }
    const char* path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

template <std::string (*Make)(int)> void iniLoad(benchmark::State& state) {
    const std::string text = Make(static_cast<int>(state.range(0)));
    const BenchFile file(text);
    for (auto _ : state) {
        C_CLIniFile ini(file.path());
        benchmark::DoNotOptimize(ini.Load());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <std::string (*Make)(int)> void bootScript(benchmark::State& state) {
    const std::string text = Make(static_cast<int>(state.range(0)));
    const BenchFile file(text);
    for (auto _ : state) {
        int32_t nCpu = 0;
        std::vector<BootStep> steps;
        C_CLString message;
        benchmark::DoNotOptimize(ParseBootScriptFile(file.path(), &nCpu, steps, message));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(iniLoad<emptySections>)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(iniLoad<manyKeys>)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(bootScript<emptySections>)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(bootScript<manyKeys>)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
