/*
 * Checks that the Intel HEX loader stores data records into a caller-supplied memory vector,
 * applies extended linear address records, accepts files placed one after another with trailing
 * padding, and refuses malformed text with a message naming the line. Each case fills memory with
 * 0xFF first, so untouched bytes can be told apart from stored ones. The refusal cases also
 * require that nothing is stored, even when earlier lines were valid, as in the missing_eof case.
 */
#include "HexLoader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zorn::sim::loadIntelHex;

TEST(HexLoader, StoresDataRecordsAtTheirAddresses) {
    std::vector<uint8_t> memory(0x10000, 0xFF);
    // Two data records of three and two bytes give bytes == 5. The blank line between the records
    // is skipped, not refused.
    const auto result = loadIntelHex(":03000000020100FA\r\n"
                                     ":02010000E4F524\r\n"
                                     "\n"
                                     ":00000001FF\r\n",
                                     memory);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.bytes, 5u);
    EXPECT_EQ(memory[0x0000], 0x02);
    EXPECT_EQ(memory[0x0002], 0x00);
    EXPECT_EQ(memory[0x0100], 0xE4);
    EXPECT_EQ(memory[0x0101], 0xF5);
    // 0x0003 is one past the first record's three bytes, so it keeps the 0xFF fill.
    EXPECT_EQ(memory[0x0003], 0xFF);
}

TEST(HexLoader, HonoursExtendedLinearAddress) {
    std::vector<uint8_t> memory(0x20000, 0xFF);
    // The type 04 record sets the upper 16 address bits to 0x0001, so offset 0x0010 lands at
    // 0x10010. Memory is 128 KB here so that address is in range; with 64 KB the same record is
    // refused (beyond_64k).
    const auto result = loadIntelHex(":020000040001F9\n:0100100042AD\n:00000001FF\n", memory);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(memory[0x10010], 0x42);
}

struct BadHexCase {
    const char* name;
    const char* text;
    const char* error;
};

// Lines are counted from 1. In the checksum case the bytes 01 00 00 00 00 sum to 0x01, so the
// expected two's-complement checksum is 0xFF. A range message gives the first and last address of
// the record, computed wider than 32 bits: base 0xFFFF0000 plus offset 0xFFF0 plus 0x20 bytes ends
// at 0x10000000F rather than wrapping low. missing_eof reports the line after the last one.
const BadHexCase kBadHex[] = {
    {"checksum", ":0100000000FE\n:00000001FF\n",
     "line 1: checksum mismatch (record has 0xFE, expected 0xFF)"},
    {"no_colon", ":0100000000FF\n0100000000FF\n:00000001FF\n",
     "line 2: a record must start with ':'"},
    {"bad_digit", ":01000000G0FF\n:00000001FF\n", "line 1: invalid hex digit"},
    {"length", ":0200000000FE\n:00000001FF\n",
     "line 1: byte count 2 does not match the record length"},
    {"out_of_range", ":0100000000FF\n:02FFFF000102FD\n:00000001FF\n",
     "line 2: address 0xFFFF-0x10000 is outside code memory (0x0-0xFFFF)"},
    {"beyond_64k", ":020000040001F9\n:0100000000FF\n:00000001FF\n",
     "line 2: address 0x10000-0x10000 is outside code memory (0x0-0xFFFF)"},
    // A linear base near 4 GB plus the offset passes 32 bits; it must not wrap into memory.
    {"base_wraps_one_byte", ":02000004FFFFFC\n:01FFFF000100\n:00000001FF\n",
     "line 2: address 0xFFFFFFFF-0xFFFFFFFF is outside code memory (0x0-0xFFFF)"},
    {"base_wraps_record",
     ":02000004FFFFFC\n:"
     "20FFF0000000000000000000000000000000000000000000000000000000000000000000F1\n"
     ":00000001FF\n",
     "line 2: address 0xFFFFFFF0-0x10000000F is outside code memory (0x0-0xFFFF)"},
    {"missing_eof", ":0100000000FF\n", "line 2: missing end-of-file record"},
    // Data after an end record is a second file: it needs its own end record too.
    {"after_eof", ":00000001FF\n:0100000000FF\n", "line 3: missing end-of-file record"},
    {"padding_before_eof", ":0100000000FF\n\x1A\n:00000001FF\n",
     "line 2: a record must start with ':'"},
    {"unknown_type", ":0000000AF6\n:00000001FF\n", "line 1: unknown record type 0xA"},
};

class BadHex : public testing::TestWithParam<BadHexCase> {};

TEST_P(BadHex, IsRefusedWithLineAndLeavesMemoryAlone) {
    std::vector<uint8_t> memory(0x10000, 0xFF);
    const auto result = loadIntelHex(GetParam().text, memory);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, GetParam().error);
    // The first record of several cases targets address 0, so this byte shows whether a refused
    // file stored anything.
    EXPECT_EQ(memory[0], 0xFF) << "a refused file stores nothing";
}

INSTANTIATE_TEST_SUITE_P(Strict, BadHex, testing::ValuesIn(kBadHex),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexLoader, NamesAFileItCannotOpen) {
    std::vector<uint8_t> memory(16);
    const auto result = zorn::sim::loadIntelHexFile("no/such/file.hex", memory);
    EXPECT_FALSE(result.ok);
    // The reason is the system's own text, which differs between systems.
    EXPECT_THAT(result.error, testing::StartsWith("no/such/file.hex: "));
    // Only the path prefix is fixed, so the length check makes sure some reason text follows it.
    EXPECT_GT(result.error.size(), std::string("no/such/file.hex: ").size());
}

// A boot loader and its application put one after the other, as DOS-era writers left them.
TEST(HexLoader, StoresFilesPutOneAfterTheOtherAndIgnoresTrailingPadding) {
    using namespace std::string_literals;
    // Each padding follows the second end record: nothing, a lone 0x1A, 0x1A after a line break,
    // 300 NUL bytes, and a mix. Every one must load.
    for (const std::string& padding :
         {""s, "\x1A"s, "\r\n\x1A"s, std::string(300, '\0'), "\n\x1A\0\0\n"s}) {
        std::vector<uint8_t> memory(0x10000, 0xFF);
        const auto result = loadIntelHex(
            ":0100000011EE\r\n:00000001FF\r\n:0101000022DC\r\n:00000001FF" + padding, memory);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(memory[0], 0x11);
        EXPECT_EQ(memory[0x100], 0x22);
        // bytes counts data bytes across both files, one from each.
        EXPECT_EQ(result.bytes, 2u);
    }
}

} // namespace
