// The boot-script parser on arbitrary input.

#include "FuzzTempDir.hpp"

#include "ConfigAccess.hpp"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string path = WriteFuzzInput(pData, nSize, "Zorn.conf");
    int32_t nCpu = -1;
    std::vector<BootStep> steps;
    if (ParseBootScript(path.c_str(), &nCpu, steps)) {
        for (const BootStep& step : steps) {
            if (step.wRegisterNum > kMaxBootRegisters) {
                std::abort();
            }
        }
    } else if (GetLastParserMessage().IsEmpty()) {
        std::abort(); // a rejected script says why
    }
    return 0;
}
