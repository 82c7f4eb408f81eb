#include "CliOutput.hpp"

#include <cstdio>

namespace zorn::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "zorn: error: %s\n", message.c_str());
    return kExitFailure;
}

} // namespace zorn::cli
