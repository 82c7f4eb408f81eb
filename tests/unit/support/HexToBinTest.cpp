/*
 * Checks the HEX-to-binary converter and the CRC-16 it reports against images rebuilt in the test
 * itself. Each image case begins with a zero-filled buffer. It copies in the expected data bytes
 * and writes the mode's option bytes over the last four. The result must match the written file
 * byte for byte, and the CRC must be CRC-16/CCITT-FALSE over that file. Each failure case runs in
 * its own temporary folder. It checks the return code and a piece of the message, and confirms
 * that the folder ends up holding only the input. Further tests cover raw mode, mode 0, a run with
 * writing turned off, and the CRC carried over after a failed call.
 */
#include "HexToBin.hpp"
#include "Crc16.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using zorn::test::TempDir;

// Turns an expected image into a string so it compares directly with the file read back by
// TempDir::read.
std::string bytesOf(const std::vector<uint8_t>& image) {
    return std::string(image.begin(), image.end());
}

// Images are large: report where they differ instead of printing them.
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    // nAt stops at the first mismatch, or at the shorter length when one string is a prefix of the
    // other.
    size_t nAt = 0;
    while (nAt < actual.size() && nAt < expected.size() && actual[nAt] == expected[nAt]) {
        ++nAt;
    }
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset " << nAt;
}

// The checksum that completes the record of these hex digits.
unsigned checksumOf(const std::string& digits) {
    // Sums every two-digit pair, then takes the two's complement of the low byte. For "0100000001"
    // the sum is 0x02, so the checksum is 0xFE. When the low byte is 0 the result is 0x100 & 0xFF,
    // which is 0.
    unsigned nSum = 0;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        nSum += static_cast<unsigned>(std::stoul(digits.substr(i, 2), nullptr, 16));
    }
    return (0x100 - (nSum & 0xFF)) & 0xFF;
}

// ":" + the digits + their checksum + CR LF.
std::string record(const std::string& digits) {
    // "%02X\r\n" needs five characters including the NUL, so eight is enough.
    char szChecksum[8];
    std::snprintf(szChecksum, sizeof szChecksum, "%02X\r\n", checksumOf(digits));
    return ":" + digits + szChecksum;
}

// End-of-file record with no data. Its four bytes sum to 0x01, so the checksum is 0xFF.
const std::string kEnd = ":00000001FF\r\n";

// CRC of a whole string using the function's default start value, for comparing with what the
// converter reports.
uint16_t crcOf(const std::string& bytes) {
    return Crc16CcittFalse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(Crc16, CheckValueAndChaining) {
    const char* szCheck = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(szCheck);
    // Check value for the nine ASCII digits.
    EXPECT_EQ(Crc16CcittFalse(p, 9), 0x29B1);
    // With zero bytes nothing is processed, so the result is the start value 0xFFFF.
    EXPECT_EQ(Crc16CcittFalse(p, 0), 0xFFFF);
    // Passing the CRC of the first four bytes as the start value for the remaining five must give
    // the CRC of all nine, so a CRC can be computed in pieces.
    EXPECT_EQ(Crc16CcittFalse(p + 4, 5, Crc16CcittFalse(p, 4)), 0x29B1);
}

// Eight bytes at a time and the tail: every length and start agrees with the bit-by-bit rule.
TEST(Crc16, AgreesWithBitwiseAtEveryLengthAndStart) {
    // Byte i is the low eight bits of i * 37 + 11, which gives varied values without a table.
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    // Starts 0 to 7 cover every alignment against eight-byte steps. Lengths up to the buffer's end
    // cover every tail length from 0 to 7 and several full steps.
    for (size_t nStart = 0; nStart < 8; ++nStart) {
        uint16_t wBitwise = kCrc16CcittFalseInit;
        for (size_t nLength = 0; nStart + nLength <= bytes.size(); ++nLength) {
            // The comparison comes before the update, so wBitwise holds the CRC of exactly bytes
            // [nStart, nStart + nLength).
            EXPECT_EQ(Crc16CcittFalse(bytes.data() + nStart, nLength), wBitwise)
                << nStart << "+" << nLength;
            // At the final length there is no next byte to fold in, so the update is skipped.
            if (nStart + nLength < bytes.size()) {
                wBitwise ^= static_cast<uint16_t>(bytes[nStart + nLength] << 8);
                for (int nBit = 0; nBit < 8; ++nBit) {
                    // Reference rule: shift left once per bit and XOR with polynomial 0x1021
                    // whenever the top bit was set before the shift.
                    wBitwise = static_cast<uint16_t>((wBitwise & 0x8000) ? (wBitwise << 1) ^ 0x1021
                                                                         : wBitwise << 1);
                }
            }
        }
    }
}

// A flash image as the converter must build it: zero fill, the given bytes, options at the end.
struct ImageCase {
    // Label printed with each failure.
    const char* szName;
    // Full text of the input file, written out unchanged as in.hex.
    std::string szHex;
    // Converter mode. In these cases mode 1 gives 0x4000 bytes, mode 4 gives 0x8000 and mode 5
    // gives 0x1800.
    int32_t nMode;
    // Expected image size, which GetImageSize must also report.
    size_t nSize;
    // Pairs of offset and bytes that the converter must place over the zero fill.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> placed;
};

TEST(HexToBin, BuildsTheFlashImage) {
    // Byte i of the ramp is i, so eight records of 0x20 bytes cover offsets 0x00 to 0xFF.
    std::vector<uint8_t> ramp(256);
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<uint8_t>(i);
    }
    std::string rampHex;
    for (int line = 0; line < 8; ++line) {
        char record[80];
        // Record header with byte count 0x20, address line * 0x20 (at most 0xE0, so two digits
        // after "00") and type 00.
        std::snprintf(record, sizeof record, ":2000%02X00", line * 0x20);
        rampHex += record;
        for (int j = 0; j < 0x20; ++j) {
            std::snprintf(record, sizeof record, "%02X", line * 0x20 + j);
            rampHex += record;
        }
        std::snprintf(record, sizeof record, "%02X\r\n",
                      checksumOf(rampHex.substr(rampHex.rfind(':') + 1)));
        rampHex += record;
    }
    const ImageCase cases[] = {
        {"records 0x0000-0x00FF, mode 1",
         (rampHex + ":00000001FF\r\n").c_str(),
         1,
         0x4000,
         {{0, ramp}}},
        {"start address records and CRLF line ends",
         ":0100000001FE\r\n:0400000300000000F9\r\n:0400000500000000F7\r\n:00000001FF\r\n",
         4,
         0x8000,
         {{0, {0x01}}}},
        {"an extended linear address of 0 changes nothing",
         ":020000040000FA\n:03004000010203B7\n:00000001FF\n",
         1,
         0x4000,
         {{0x40, {1, 2, 3}}}},
        {"lower-case digits", ":02001000abcd76\n:00000001ff\n", 1, 0x4000, {{0x10, {0xAB, 0xCD}}}},
        {"blank lines, trailing blanks and no final line end",
         "\n:01000500EE0C  \n\n:01000600FFFA\n:00000001FF"
         "\n\n\r\n",
         5,
         0x1800,
         {{5, {0xEE}}, {6, {0xFF}}}},
        {"a boot loader and its application, one file after the other",
         ":0100000011EE\r\n:00000001FF\r\n:0101000022DC\r\n:00000001FF\r\n",
         1,
         0x4000,
         {{0, {0x11}}, {0x100, {0x22}}}},
        {"Ctrl-Z after the end record", ":0100000011EE\r\n:00000001FF\r\n\x1A", 1, 0x4000,
         {{0, {0x11}}}},
        {"NUL padding after the end record",
         ":0100000011EE\n:00000001FF" + std::string(200, '\0'), 1, 0x4000, {{0, {0x11}}}},
        {"the last byte of the image",
         ":0117FB007776\n:00000001FF\n",
         5,
         0x1800,
         {{0x17FB, {0x77}}}},
    };
    // Four distinct option bytes, so a misplaced or missing option byte shows up at a definite
    // offset.
    const uint8_t options[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    for (const ImageCase& c : cases) {
        TempDir temp;
        // Every byte not given by a record must be 0x00.
        std::vector<uint8_t> expected(c.nSize, 0x00);
        for (const auto& [nOffset, bytes] : c.placed) {
            std::memcpy(expected.data() + nOffset, bytes.data(), bytes.size());
        }
        // Options go in last, so they replace anything placed in the final four bytes. In the
        // 0x1800 case, 0x17FB is the highest offset that data keeps.
        std::memcpy(expected.data() + c.nSize - 4, options, 4);

        C_CLHexToBin converter;
        converter.SetConsoleOutput(false);
        converter.SetMode(c.nMode, options, sizeof options);
        converter.SetOutputPath(temp.file("out.bin").c_str());
        uint32_t dwCrc = 0;
        // The first argument true asks for the output file. A non-zero result stops this case,
        // because the file checks below would be meaningless.
        ASSERT_EQ(converter.Convert(true, temp.write("in.hex", c.szHex).c_str(), &dwCrc), 0)
            << c.szName << ": " << converter.GetLastMessage();
        const std::string written = TempDir::read(temp.file("out.bin"));
        EXPECT_TRUE(sameBytes(written, bytesOf(expected))) << c.szName;
        // The reported CRC must be the CRC-16 of the bytes actually written, options included.
        EXPECT_EQ(dwCrc, crcOf(written)) << c.szName;
        EXPECT_EQ(converter.GetCrc(), dwCrc) << c.szName;
        EXPECT_EQ(converter.GetImageSize(), c.nSize) << c.szName;
    }
}

struct FailureCase {
    // Label printed with each failure.
    const char* szName;
    std::string szHex;
    int32_t nMode;
    // Return code Convert must give.
    int nResult;
    // Substring that GetLastMessage must contain. Line numbers in it count from 1.
    const char* szMessagePart;
};

TEST(HexToBin, RefusesBadInputAndLeavesNoOutput) {
    // One data byte 0x01 at address 0. record() supplies the checksum 0xFE.
    const std::string data = record("0100000001");
    const FailureCase cases[] = {
        {"extended segment address", record("020000021000") + data + kEnd, 1,
         C_CLHexToBin::kSegmentRecord, "line 1 of the HEX file: extended segment"},
        {"a record starting at the image end", record("021800000102") + kEnd, 5,
         C_CLHexToBin::kOutOfRange, "0x1800"},
        {"a record reaching past the image end", record("0217FF000102") + kEnd, 5,
         C_CLHexToBin::kOutOfRange, "0x17FF"},
        {"past the 16 KB image", record("01400000AA") + kEnd, 1, C_CLHexToBin::kOutOfRange,
         "0x4000"},
        {"data moved out by an extended linear address",
         record("020000040001") + record("01000000AA") + kEnd, 4, C_CLHexToBin::kOutOfRange,
         "line 2 of the HEX file: data record at address 0x10000"},
        {"a cut-off header", ":0100\n", 1, C_CLHexToBin::kMalformed, "line 1 "},
        {"cut-off data", data + ":04000000AABB\n" + kEnd, 1, C_CLHexToBin::kMalformed,
         "line 2 of the HEX file: byte count 4 does not match"},
        {"no hex digit in the data", ":02000000AAZZ00\n" + kEnd, 1, C_CLHexToBin::kMalformed,
         "line 1 of the HEX file: invalid hex digit"},
        {"a wrong checksum", data + ":02002000123400\n" + kEnd, 5, C_CLHexToBin::kMalformed,
         "line 2 of the HEX file: checksum mismatch (record has 0x00, expected 0x98)"},
        {"a byte count that disagrees with the record", ":0300000001FC\n" + kEnd, 1,
         C_CLHexToBin::kMalformed, "line 1 of the HEX file: byte count 3"},
        {"text before a record", "junk " + data + kEnd, 1, C_CLHexToBin::kMalformed,
         "line 1 of the HEX file: a record must start with ':'"},
        {"a line without ':'", data + "0100000001FE\n" + kEnd, 1, C_CLHexToBin::kMalformed,
         "line 2 of the HEX file: a record must start with ':'"},
        {"data after the last end record (a second file cut short)",
         data + kEnd + record("01001000AA"), 4, C_CLHexToBin::kMissingEnd,
         "line 4 of the HEX file: missing end-of-file record"},
        {"padding between records", data + "\x1A\n" + kEnd, 1, C_CLHexToBin::kMalformed,
         "line 2 of the HEX file: a record must start with ':'"},
        {"an unknown record type", data + record("0100000601") + kEnd, 1, C_CLHexToBin::kMalformed,
         "line 2 of the HEX file: unknown record type 0x06"},
        {"an end record with data", data + record("0100000100"), 1, C_CLHexToBin::kMalformed,
         "line 2 of the HEX file: end-of-file record with data"},
        {"an address record of the wrong size", record("03000004000000") + data + kEnd, 1,
         C_CLHexToBin::kMalformed, "line 1 of the HEX file: address record needs 2 data bytes"},
        {"a missing end record (cut short)", data + record("01000100AA"), 5,
         C_CLHexToBin::kMissingEnd, "line 3 of the HEX file: missing end-of-file record"},
        {"an empty file", "", 1, C_CLHexToBin::kNoData, "the HEX file is empty"},
        {"only blank lines", "\r\n\n  \n", 4, C_CLHexToBin::kNoData, "the HEX file is empty"},
        {"no data records", record("020000040000") + kEnd, 1, C_CLHexToBin::kNoData,
         "the HEX file holds no data records"},
        {"other modes are as strict", data + ":0100010001FE\n" + kEnd, 0, C_CLHexToBin::kMalformed,
         "line 2 of the HEX file: checksum mismatch"},
    };
    for (const FailureCase& c : cases) {
        TempDir temp;
        C_CLHexToBin converter;
        converter.SetConsoleOutput(false);
        // No option bytes, because no image is expected to be written.
        converter.SetMode(c.nMode, nullptr, 0);
        converter.SetOutputPath(temp.file("out.bin").c_str());
        // A non-zero start value shows that Convert really stores the previous conversion's CRC,
        // which is 0 on a fresh converter.
        uint32_t dwCrc = 0x1234;
        EXPECT_EQ(converter.Convert(true, temp.write("in.hex", c.szHex).c_str(), &dwCrc), c.nResult)
            << c.szName;
        EXPECT_NE(converter.GetLastMessage().find(c.szMessagePart), std::string::npos)
            << c.szName << ": " << converter.GetLastMessage();
        EXPECT_EQ(dwCrc, 0u) << c.szName; // the previous conversion's CRC: none yet
        // No output file of any kind may remain after a refusal.
        EXPECT_FALSE(std::filesystem::exists(temp.file("out.bin"))) << c.szName;
        // The folder must hold only in.hex, so no temporary or partial file is left behind either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << c.szName << ": only the input is left";
    }
}

TEST(HexToBin, MissingInputAndUnwritableOutput) {
    TempDir temp;
    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    converter.SetMode(C_CLHexToBin::kMode16K, nullptr, 0);
    converter.SetOutputPath(temp.file("out.bin").c_str());
    // Whatever is stored here on the failed read is overwritten by the next call, so it is not
    // checked.
    uint32_t dwCrc = 7;
    EXPECT_EQ(converter.Convert(true, temp.file("missing.hex").c_str(), &dwCrc),
              C_CLHexToBin::kInputFailed);

    // A first success sets the CRC that the next call reports first.
    const std::string hex = temp.write("in.hex", ":0100000001FE\n:00000001FF\n");
    // One data byte and an end record, which yields a small valid image.
    ASSERT_EQ(converter.Convert(true, hex.c_str(), &dwCrc), 0);
    const uint32_t dwFirst = dwCrc;
    // A folder named like the output file makes writing fail without removing the folder.
    std::filesystem::create_directory(temp.file("dir.bin"));
    converter.SetOutputPath(temp.file("dir.bin").c_str());
    dwCrc = 0;
    EXPECT_EQ(converter.Convert(true, hex.c_str(), &dwCrc), C_CLHexToBin::kOutputFailed);
    // The failed call reports the CRC of the last successful conversion.
    EXPECT_EQ(dwCrc, dwFirst);
    // The converter must not delete or replace the folder that stands in its way.
    EXPECT_TRUE(std::filesystem::is_directory(temp.file("dir.bin")));
}

TEST(HexToBin, WithoutOutputNothingIsWrittenAndNoCrcComputed) {
    TempDir temp;
    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    converter.SetMode(C_CLHexToBin::kMode16K, nullptr, 0);
    converter.SetOutputPath(temp.file("out.bin").c_str());
    uint32_t dwCrc = 99;
    // With false, the input is still parsed and checked, which is why the result is 0.
    EXPECT_EQ(converter.Convert(false, temp.write("in.hex", ":0100000001FE\n:00000001FF\n").c_str(),
                                &dwCrc),
              0);
    // No output means no CRC, so 0 is stored over the preset 99.
    EXPECT_EQ(dwCrc, 0u);
    EXPECT_EQ(converter.GetCrc(), 0u);
    EXPECT_FALSE(std::filesystem::exists(temp.file("out.bin")));
}

TEST(HexToBin, RawModeChecksTheInputOnly) {
    TempDir temp;
    // Six raw bytes, including 0x00 and 0xFF, which the converter must take as bytes and not as
    // HEX text.
    const std::string raw("\x01\x02\x03\xFF\x00\x7F", 6);
    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    const uint8_t options[4] = {9, 9, 9, 9};
    // The option bytes are given but play no part, because raw mode writes no file.
    converter.SetMode(C_CLHexToBin::kModeRaw, options, 4);
    converter.SetOutputPath(temp.file("out.bin").c_str());
    uint32_t dwCrc = 0;
    EXPECT_EQ(converter.Convert(true, temp.write("in.bin", raw).c_str(), &dwCrc), 0);
    // In raw mode the CRC is taken over the input bytes themselves.
    EXPECT_EQ(dwCrc, crcOf(raw));
    EXPECT_FALSE(std::filesystem::exists(temp.file("out.bin")));
}

TEST(HexToBin, OtherModesWriteOnlyTheBytesRead) {
    TempDir temp;
    // 30 characters, so a 15-byte image filled with 0xFF; three data bytes are written out.
    const std::string hex = ":03000200A1B2C3E5\n:00000001FF\n";
    // The expected output below depends on this exact length.
    ASSERT_EQ(hex.size(), 30u);
    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    // Mode 0 has no named constant. It gets no option bytes.
    converter.SetMode(0, nullptr, 0);
    converter.SetOutputPath(temp.file("out.bin").c_str());
    uint32_t dwCrc = 0;
    EXPECT_EQ(converter.Convert(true, temp.write("in.hex", hex).c_str(), &dwCrc), 0);
    // Three data bytes were read, so the first three image bytes (offsets 0 to 2) are written.
    // Only offset 2 holds data (0xA1). The first record's checksum is 0xE5, because
    // 03+00+02+00+A1+B2+C3 = 0x21B and 0x100 - 0x1B = 0xE5.
    EXPECT_EQ(TempDir::read(temp.file("out.bin")), std::string("\xFF\xFF\xA1", 3));
    // Mode 0 writes the file but reports no CRC.
    EXPECT_EQ(dwCrc, 0u);
}

} // namespace
