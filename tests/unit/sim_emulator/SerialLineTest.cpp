// The serial line to the target: what the sender gives it is kept up to a bound and handed to
// the target as far as the target takes it, so a program that does not read holds its sender
// back instead of growing the line without end.

#include "SerialLine.hpp"
#include "FakeCpu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zorn::sim::test {
namespace {

TEST(SerialLine, AFullLineTakesNothingMoreUntilTheTargetTakesItsBytes) {
    SerialLine line;
    FakeCpu cpu;
    const std::vector<uint8_t> bytes(SerialLine::kHeldCapacity + 10, 'a');
    EXPECT_EQ(line.Send(bytes), SerialLine::kHeldCapacity);
    EXPECT_EQ(line.Send(bytes), 0u);
    line.Exchange(cpu); // the stand-in core takes every byte
    EXPECT_EQ(line.Send({bytes.data(), 10}), 10u);
}

} // namespace
} // namespace zorn::sim::test
