#include "CliOutput.hpp"

#include <cstdio>

namespace zorn::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "zorn: error: %s\n", message.c_str());
    return kExitFailure;
}

std::string Hex4(unsigned nValue) {
    char szText[8];
    std::snprintf(szText, sizeof szText, "%04X", nValue & 0xFFFF);
    return szText;
}

} // namespace zorn::cli
