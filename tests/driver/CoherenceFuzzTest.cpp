// The coherence fuzzer's programs from a fixed seed: the same few hundred random call sequences
// on every run, so that the suite checks the driver's coherence in seconds and a failure
// reproduces.

#include "CoherenceProgram.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zorn::driver_test {
namespace {

TEST(DriverCoherence, SeededCallSequencesKeepTheDriverEqualToTheTarget) {
    constexpr uint32_t kPrograms = 60;
    constexpr size_t kProgramBytes = 160;
    std::mt19937 random(23);
    for (uint32_t n = 0; n < kPrograms; ++n) {
        std::vector<uint8_t> program(kProgramBytes);
        for (uint8_t& nByte : program) {
            nByte = uint8_t(random());
        }
        EXPECT_EQ(RunCoherenceProgram(program.data(), program.size()), "") << "program " << n;
    }
}

} // namespace
} // namespace zorn::driver_test
