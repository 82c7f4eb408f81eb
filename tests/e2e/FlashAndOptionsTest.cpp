// Erase, programming, option words and the checksum query through the driver's command blocks.

#include "Crc16.hpp"
#include "SimSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorn::sim::e2e {
namespace {

using protocol::CommandBlock;

// dwCovered is the number of bytes that pages 0..nLastPage span. In the first four cases it equals
// (nLastPage + 1) * 128; for example 48 * 128 = 0x1800 for chip 5.
struct ChecksumCase {
    uint8_t nChip;
    uint8_t nLastPage; // the page index the driver sends for the chip
    uint32_t dwCovered;
};

class ChecksumQuery : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumQuery, CoversTheChipsPages) {
    EmulatorConfig config;
    config.nChip = GetParam().nChip;
    SimSession session(config);
    ASSERT_TRUE(session.Connect());
    // WriteCode frames its blocks for kind 5, so the target kind is set before anything is
    // written.
    ASSERT_EQ(session.comm->SetTargetKind(5), 0);
    ASSERT_EQ(session.comm->EraseFlash(), 0);
    const std::vector<uint8_t> image = TickerImage();
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(session.WriteCode(0, image), 0);

    // Erased flash reads 0x00, so the expected bytes are the image padded with zeros up to
    // dwCovered, or cut short when the 0x1000-byte image is longer, as with the 0x800 bytes of
    // chip 9.
    std::vector<uint8_t> expected(GetParam().dwCovered, 0x00);
    std::copy_n(image.begin(), std::min(image.size(), expected.size()), expected.begin());
    uint16_t wCrc = 0;
    ASSERT_EQ(session.Checksum(GetParam().nLastPage, wCrc), 0);
    EXPECT_EQ(wCrc, Crc16CcittFalse(expected.data(), expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Chips, ChecksumQuery,
                         ::testing::Values(ChecksumCase{3, 255, 0x8000},
                                           ChecksumCase{5, 47, 0x1800},
                                           ChecksumCase{2, 127, 0x4000},
                                           ChecksumCase{9, 15, 0x0800},
                                           // 128 pages span the 32 KB flash of these two.
                                           ChecksumCase{8, 127, 0x8000},
                                           ChecksumCase{10, 127, 0x8000}));

// Erased bytes read 0x00 and programming ORs, so a byte written twice without an erase shows it.
TEST(Flash, EraseLeavesZerosAndProgrammingOrs) {
    // The second write ORs into the first: 0xF0 | 0x0C = 0xFC and 0x05 | 0x00 = 0x05. The third
    // byte stays 0x00 although WriteCode pads its buffer with 0xFF, because the block's mode word
    // carries only the two real bytes.
    SimSession session;
    ASSERT_TRUE(session.Connect());
    ASSERT_EQ(session.comm->SetTargetKind(5), 0);
    ASSERT_EQ(session.comm->EraseFlash(), 0);
    ASSERT_EQ(session.WriteCode(0x0100, {0xF0, 0x05}), 0);
    ASSERT_EQ(session.WriteCode(0x0100, {0x0C, 0x00}), 0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(session.ReadMemory(protocol::kSpaceCode, 0x0100, 3, bytes), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFC, 0x05, 0x00}));
    ASSERT_EQ(session.comm->EraseFlash(), 0);
    ASSERT_EQ(session.ReadMemory(protocol::kSpaceCode, 0x0100, 2, bytes), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00}));
}

// Each option word goes out as a one-byte xdata write with register type 4, starting at 0x401C. It
// is then checked both through ReadByteAt and in the emulator's options array, where 0x401D lands
// in options[1].
TEST(Flash, OptionWordsGoToTheOptionRegisters) {
    SimSession session;
    ASSERT_TRUE(session.Connect());
    const uint8_t values[] = {0x12, 0x34, 0x56};
    for (uint16_t i = 0; i < 3; ++i) {
        CommandBlock block(protocol::kFamilyControl, 0x05);
        block.Word16(protocol::kByteAddress16, uint16_t(0x401C + i))
            .Byte(protocol::kByteSpace, protocol::kSpaceXdata)
            .Byte(protocol::kByteCount, 1)
            .Byte(protocol::kByteRegType, 4);
        uint8_t nValue = values[i];
        ASSERT_EQ(session.comm->SendCommand(block, usb::kDirectionOut, &nValue, 1), 0);
    }
    for (uint16_t i = 0; i < 3; ++i) {
        uint8_t nValue = 0;
        ASSERT_EQ(session.comm->ReadByteAt(uint16_t(0x401C + i), nValue), 0);
        EXPECT_EQ(nValue, values[i]);
    }
    EXPECT_EQ(session.emulator->Status().options[1], 0x34);
}

} // namespace
} // namespace zorn::sim::e2e
