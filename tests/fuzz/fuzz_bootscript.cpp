// The boot-script parser on arbitrary text, in memory.

#include "BootScript.hpp"
#include "IniFile.hpp"
#include "Paths.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // Code file names resolve against the host folder; a fixed one keeps the run off the disk.
    static const bool bHost = (SetModulePathOverride("/zorn-fuzz-host"), true);
    (void)bHost;
    C_CLIniFile ini;
    ini.LoadText(std::string_view(reinterpret_cast<const char*>(pData), nSize));
    int32_t nCpu = -1;
    std::vector<BootStep> steps;
    C_CLString message;
    if (ParseBootScriptDocument(ini, "Zorn.conf", &nCpu, steps, message)) {
        for (const BootStep& step : steps) {
            if (step.wRegisterNum > kMaxBootRegisters) {
                std::abort();
            }
        }
    } else if (message.IsEmpty()) {
        std::abort(); // a rejected script says why
    }
    return 0;
}
