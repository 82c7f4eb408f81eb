// Random sequences of driver calls against the virtual emulator; a call after which the driver
// serves a byte or register the target does not hold ends the run with the calls that led there.

#include "CoherenceProgram.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string szBroken = zorn::driver_test::RunCoherenceProgram(pData, nSize);
    if (!szBroken.empty()) {
        std::fprintf(stderr, "coherence: %s\n", szBroken.c_str());
        std::abort();
    }
    return 0;
}
