#pragma once
// Host services for tests: a clock that only counts, and captured debugger output.

#include "HostServices.hpp"

#include <string>
#include <vector>

namespace zorn::testing {

class FakeHost final : public platform::HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override { sleeps.push_back(dwMilliseconds); }
    void DebugOutput(const char* szText) override { debugLines.emplace_back(szText); }

    std::vector<uint32_t> sleeps;
    std::vector<std::string> debugLines;
};

} // namespace zorn::testing
