// Raw command blocks against the emulator model, written from the wire format: what each block
// does and what it answers.

#include "Crc16.hpp"
#include "FakeCpu.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace zorn::sim::test {
namespace {

// Builds a data phase of nSize bytes filled with nPad, with head copied to its start. head must be
// no longer than nSize.
std::vector<uint8_t> Sector(std::initializer_list<uint8_t> head, uint8_t nPad = 0xFF,
                            size_t nSize = 512) {
    std::vector<uint8_t> data(nSize, nPad);
    std::copy(head.begin(), head.end(), data.begin());
    return data;
}

void ExpectGood(const Exchange& exchange) {
    EXPECT_TRUE(exchange.reply.bAnswered);
    EXPECT_EQ(exchange.reply.nScsiStatus, kStatusGood);
}

// Compares byte 2 with the sense key and byte 12 with the additional sense code, as laid out in
// fixed-format sense data.
void ExpectSense(const Exchange& exchange, uint8_t nKey, uint8_t nAsc) {
    EXPECT_TRUE(exchange.reply.bAnswered);
    EXPECT_EQ(exchange.reply.nScsiStatus, kStatusCheckCondition);
    EXPECT_EQ(exchange.reply.sense[2], nKey);
    EXPECT_EQ(exchange.reply.sense[12], nAsc);
}

class CommandDecode : public ::testing::Test {
protected:
    // Each test starts from a fresh emulator with the default configuration and the fake CPU.
    VirtualEmulator emulator{EmulatorConfig{}, FakeCpuFactory()};
};

TEST_F(CommandDecode, InquiryAnswersVendorProductAndSignature) {
    // SCSI INQUIRY with an allocation length of 50. The data buffer is pre-filled with 0xEE, so
    // unwritten bytes are visible.
    const std::vector<uint8_t> block = {0x12, 0, 0, 0, 50, 0};
    std::vector<uint8_t> data(50, 0xEE);
    uint32_t nSession = 0;
    ASSERT_TRUE(emulator.Connect(nSession));
    const EmuReply reply =
        emulator.Execute({block.data(), 6, false, data.data(), 50, 10}, nSession);
    EXPECT_EQ(reply.nScsiStatus, kStatusGood);
    // Standard INQUIRY layout: vendor at bytes 8-15, product at 16-31. The 8 bytes at 36 hold the
    // signature.
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "HELIXON ");
    EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 32), "USB-MSDC_DISK_A ");
    EXPECT_EQ(std::string(data.begin() + 36, data.begin() + 44), "HX-PROD.");
    EXPECT_EQ(emulator.Serial().size(), 16u);
}

struct UnknownCase {
    const char* szBlock;
};

class UnknownCommand : public CommandDecode, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownCommand, AnswersIllegalRequestInvalidOpcode) {
    // A zero-length data phase: the refusal must come from the block alone.
    ExpectSense(SendIn(emulator, GetParam().szBlock, 0), kSenseIllegalRequest, kAscInvalidOpcode);
}

INSTANTIATE_TEST_SUITE_P(Blocks, UnknownCommand,
                         ::testing::Values(UnknownCase{"FD 77"}, UnknownCase{"FF 00"},
                                           UnknownCase{"F0 02"}, UnknownCase{"00 00"},
                                           UnknownCase{"AB CD"}));

TEST_F(CommandDecode, DeviceTypeQueryReportsFirmware) {
    const Exchange exchange = SendIn(emulator, "F0 01", 1);
    ExpectGood(exchange);
    EXPECT_EQ(exchange.data[0], 1);
}

// Identity per chip: family and model bytes, 0x4004 and a valid 0x400D.
struct IdentityCase {
    uint8_t nChip;
    uint8_t nFamily;
    uint8_t nModel;
    uint8_t nReg4004;
    uint32_t dwFlash;
};

class ChipIdentity : public ::testing::TestWithParam<IdentityCase> {};

// A separate emulator is built per chip number. Family and model are read from registers 0 and 1,
// and flash size is read straight from the state through WithState.
TEST_P(ChipIdentity, AnswersCatalogueBytes) {
    const IdentityCase& c = GetParam();
    EmulatorConfig config;
    config.nChip = c.nChip;
    VirtualEmulator emulator(config, FakeCpuFactory());
    EXPECT_EQ(SendIn(emulator, "FD 04 00 00 00 00 13 00 01 01", 1).data[0], c.nFamily);
    EXPECT_EQ(SendIn(emulator, "FD 04 00 00 00 01 13 00 01 01", 1).data[0], c.nModel);
    EXPECT_EQ(SendIn(emulator, "FD 04 00 00 40 04 13 00 01 13", 1).data[0], c.nReg4004);
    const uint8_t nDeviceCode = SendIn(emulator, "FD 04 00 00 40 0D 13 00 01 13", 1).data[0];
    // The device code is checked only against these four values, never against a fixed one.
    EXPECT_NE(nDeviceCode, 0x00);
    EXPECT_NE(nDeviceCode, 0x55);
    EXPECT_NE(nDeviceCode, 0xAA);
    EXPECT_NE(nDeviceCode, 0xFF);
    EXPECT_EQ(emulator.WithState([](EmulatorState& s) { return s.flash.Size(); }), c.dwFlash);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ChipIdentity,
                         ::testing::Values(IdentityCase{1, 0x40, 0x01, 0, 0x4000},
                                           IdentityCase{2, 0x40, 0x02, 0, 0x4000},
                                           IdentityCase{3, 0x40, 0x03, 0, 0x8000},
                                           IdentityCase{4, 0x40, 0x04, 0, 0x4000},
                                           IdentityCase{5, 0x30, 0x01, 0, 0x1800},
                                           IdentityCase{6, 0x40, 0x02, 0, 0x4000},
                                           IdentityCase{7, 0x40, 0x05, 0, 0x8000},
                                           IdentityCase{8, 0x40, 0x25, 0, 0x8000},
                                           IdentityCase{9, 0x20, 0x02, 1, 0x4000},
                                           IdentityCase{10, 0x20, 0x02, 0, 0x8000}));

TEST_F(CommandDecode, IdentityRegistersAboveOneAreWritable) {
    // Register 3 accepts a write and reads it back. Register 0 refuses with an invalid field.
    ExpectGood(Send(emulator, "FD 05 00 00 00 03 13 00 01 01", true, {16}));
    EXPECT_EQ(SendIn(emulator, "FD 04 00 00 00 03 13 00 01 01", 1).data[0], 16);
    ExpectSense(Send(emulator, "FD 05 00 00 00 00 13 00 01 01", true, {0x99}), kSenseIllegalRequest,
                kAscInvalidField);
}

TEST_F(CommandDecode, OptionWordsLandInSystemRegisters) {
    ExpectGood(Send(emulator, "FD 05 00 00 40 1C 13 00 01 04", true, {0xA5}));
    ExpectGood(Send(emulator, "FD 05 00 00 40 1F 13 00 01 04", true, {0x3C}));
    ExpectGood(Send(emulator, "FD 05 00 00 40 04 13 00 01 13", true, {0x01}));
    EXPECT_EQ(SendIn(emulator, "FD 04 00 00 40 1C 13 00 01 13", 1).data[0], 0xA5);
    EXPECT_EQ(SendIn(emulator, "FD 04 00 00 40 1F 13 00 01 13", 1).data[0], 0x3C);
    EXPECT_EQ(SendIn(emulator, "FD 04 00 00 40 04 13 00 01 13", 1).data[0], 0x01);
    // Status().options[0] mirrors the value written at 0x401C.
    EXPECT_EQ(emulator.Status().options[0], 0xA5);
    // Option-word writes reach only the option registers.
    ExpectSense(Send(emulator, "FD 05 00 00 40 00 13 00 01 04", true, {1}), kSenseIllegalRequest,
                kAscAddressOutOfRange);
}

TEST_F(CommandDecode, FlashProgrammingOrsAndErasesToZero) {
    // Bytes 7-8 give the real count: the zero padding after it is not programmed.
    ExpectGood(Send(emulator, "FD 2A 00 00 01 00 05 00 03", true, Sector({0xF0, 0x12, 0x34}, 0)));
    ExpectGood(Send(emulator, "FD 2A 00 00 01 00 05 00 01", true, Sector({0x0F})));
    const Exchange read = SendIn(emulator, "FD 28 00 00 01 00 05 00 04", 512);
    ExpectGood(read);
    EXPECT_EQ(read.data[0], 0xFF); // 0xF0 | 0x0F
    EXPECT_EQ(read.data[1], 0x12);
    EXPECT_EQ(read.data[2], 0x34);
    EXPECT_EQ(read.data[3], 0x00);
    // After the erase block, programmed bytes read back as 0x00.
    ExpectGood(Send(emulator, "FD 20 00 00 00 00 05", true, {}));
    EXPECT_EQ(SendIn(emulator, "FD 28 00 00 01 00 05 00 01", 512).data[0], 0x00);
}

TEST_F(CommandDecode, ImageFamilyMemoryWriteWithoutTotalProgramsFlash) {
    // A write in the image family with space 5 programs flash, and the ordinary read sees it at
    // 0x0010.
    ExpectGood(Send(emulator, "FF 2A 00 00 00 10 05 00 02", true, Sector({0x11, 0x22})));
    EXPECT_EQ(SendIn(emulator, "FD 28 00 00 00 10 05 00 02", 512).data[1], 0x22);
}

TEST_F(CommandDecode, CodeWritePastTheFlashIsRefused) {
    // The two bytes at 0x7FFF reach 0x8000, one past the default 32 KB flash.
    ExpectSense(Send(emulator, "FD 2A 00 00 7F FF 05 00 02", true, Sector({1, 2})),
                kSenseIllegalRequest, kAscAddressOutOfRange);
}

// The last block byte is the last 128-byte page covered. 0x00 covers one page; 0xFF covers pages
// 0-255, which is 256 * 128 = 0x8000 bytes. Bytes not written are erased zeros. The CRC is
// CRC-16/CCITT-FALSE, answered low byte first.
TEST_F(CommandDecode, ChecksumCoversThePagesAskedFor) {
    ExpectGood(Send(emulator, "FD 2A 00 00 00 00 05 00 09", true,
                    Sector({'1', '2', '3', '4', '5', '6', '7', '8', '9'})));
    std::vector<uint8_t> flash(128, 0x00);
    std::memcpy(flash.data(), "123456789", 9);
    const Exchange one = SendIn(emulator, "FD 02 00 00 00 00 00 00 00", 2);
    ExpectGood(one);
    const uint16_t wOne = Crc16CcittFalse(flash.data(), 128);
    EXPECT_EQ(one.data[0], uint8_t(wOne)); // low byte first
    EXPECT_EQ(one.data[1], uint8_t(wOne >> 8));
    flash.resize(0x8000, 0x00);
    const uint16_t wAll = Crc16CcittFalse(flash.data(), flash.size());
    const Exchange all = SendIn(emulator, "FD 02 00 00 00 00 00 00 FF", 2);
    EXPECT_EQ(all.data[0] | all.data[1] << 8, wAll);
    // The emulator keeps the last full-flash CRC in its status.
    EXPECT_EQ(emulator.Status().wFlashCrc, wAll);
}

TEST_F(CommandDecode, ChecksumPastTheFlashIsRefused) {
    EmulatorConfig config;
    config.nChip = 5; // 6 KB: pages 0..47
    VirtualEmulator small(config, FakeCpuFactory());
    // 6 KB is 48 pages of 128 bytes, so 0x2F (47) is the last accepted page and 0x30 is refused.
    ExpectGood(SendIn(small, "FD 02 00 00 00 00 00 00 2F", 2));
    ExpectSense(SendIn(small, "FD 02 00 00 00 00 00 00 30", 2), kSenseIllegalRequest,
                kAscAddressOutOfRange);
}

// Memory spaces: where a write lands and what reads it back.
struct SpaceCase {
    const char* szName;
    const char* szWrite;
    const char* szRead;
    uint8_t nValue;
};

class MemorySpace : public CommandDecode, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(MemorySpace, WriteThenReadBack) {
    const SpaceCase& c = GetParam();
    // The value goes at the start of a 512-byte sector; the count of 1 writes only that byte.
    ExpectGood(Send(emulator, c.szWrite, true, Sector({c.nValue})));
    const Exchange read = SendIn(emulator, c.szRead, 512);
    ExpectGood(read);
    EXPECT_EQ(read.data[0], c.nValue) << c.szName;
}

// In "data reaches sfr", data-space address 0xE0 is at or above 0x80, so the write lands in the
// SFR read back through space 04. "idata high" at 0x90 uses space 02 instead.
INSTANTIATE_TEST_SUITE_P(
    Spaces, MemorySpace,
    ::testing::Values(
        SpaceCase{"data", "FD 2A 00 00 00 30 01 00 01", "FD 28 00 00 00 30 01 00 01", 0x31},
        SpaceCase{"idata high", "FD 2A 00 00 00 90 02 00 01", "FD 28 00 00 00 90 02 00 01", 0x92},
        SpaceCase{"sfr", "FD 2A 00 00 00 F0 04 00 01", "FD 28 00 00 00 F0 04 00 01", 0x44},
        SpaceCase{"data reaches sfr", "FD 2A 00 00 00 E0 01 00 01", "FD 28 00 00 00 E0 04 00 01",
                  0x55},
        SpaceCase{"xdata low", "FD 2A 00 00 0F FF 13 00 01", "FD 28 00 00 0F FF 13 00 01", 0x66},
        SpaceCase{"xdata system", "FD 2A 00 00 40 80 13 00 01", "FD 28 00 00 40 80 13 00 01",
                  0x77}));

TEST_F(CommandDecode, SpaceRangesAreChecked) {
    // SFR space starts at 0x80, so 0x10 is out of range.
    ExpectSense(SendIn(emulator, "FD 28 00 00 00 10 04 00 01", 512), kSenseIllegalRequest,
                kAscAddressOutOfRange);
    // 0xF0 plus 0x20 bytes passes 0xFF, the top of the space.
    ExpectSense(SendIn(emulator, "FD 28 00 00 00 F0 02 00 20", 512), kSenseIllegalRequest,
                kAscAddressOutOfRange);
    // Space 7 is not a known space, so the field itself is invalid.
    ExpectSense(SendIn(emulator, "FD 28 00 00 00 00 07 00 01", 512), kSenseIllegalRequest,
                kAscInvalidField);
    // A count beyond the data phase is a malformed block.
    ExpectSense(SendIn(emulator, "FD 28 00 00 00 00 05 08 00", 512), kSenseIllegalRequest,
                kAscInvalidField);
}

// How many bytes a real emulator sends for a read is not known: the count's whole sectors, or
// always 2048. Either data phase is answered, with the count's bytes at its start.
TEST_F(CommandDecode, AReadAnswersAWholeSectorPhaseAndAFullChunkPhaseAlike) {
    // The count 0x012C is 300 bytes. The test then reads it with a 512-byte phase (one whole
    // sector) and a 2048-byte phase; each must report the full phase as transferred.
    ExpectGood(Send(emulator, "FD 2A 00 00 01 00 13 01 2C", true, Sector({0x21, 0x43})));
    for (uint32_t nLength : {512u, 2048u}) {
        const Exchange read = SendIn(emulator, "FD 28 00 00 01 00 13 01 2C", nLength);
        ExpectGood(read);
        EXPECT_EQ(read.reply.dwTransferred, nLength);
        EXPECT_EQ(read.data[0], 0x21) << nLength;
        EXPECT_EQ(read.data[1], 0x43) << nLength;
    }
}

// A write to SBUF through the SFR write command loads the transmitter: one byte goes out.
TEST_F(CommandDecode, AHostWriteToSbufSendsASerialByte) {
    // SCON alone sends nothing. Each SBUF write, through SFR space 04 or through data address 0x99
    // in space 01, sends one byte.
    ExpectGood(Send(emulator, "FD 2A 00 00 00 98 04 00 01", true, Sector({0x01})));
    EXPECT_EQ(emulator.Status().nSerialBytesSent, 0u);
    ExpectGood(Send(emulator, "FD 2A 00 00 00 99 04 00 01", true, Sector({0x41})));
    ExpectGood(Send(emulator, "FD 2A 00 00 00 99 01 00 01", true, Sector({0x42})));
    EXPECT_EQ(emulator.Status().nSerialBytesSent, 2u);
}

TEST_F(CommandDecode, XdataOutsideTheWindowsReadsZeroAndIgnoresWrites) {
    // 0x2000 lies outside the xdata windows, so the write is dropped.
    ExpectGood(Send(emulator, "FD 2A 00 00 20 00 13 00 01", true, Sector({0x42})));
    // The 4 bytes at 0x0FFE straddle the end of low RAM at 0x0FFF, so bytes 2 and 3 come from
    // unmapped space and read 0.
    const Exchange read = SendIn(emulator, "FD 28 00 00 0F FE 13 00 04", 512);
    ExpectGood(read);
    EXPECT_EQ(read.data[2], 0);
    EXPECT_EQ(SendIn(emulator, "FD 28 00 00 20 00 13 00 01", 512).data[0], 0);
}

TEST_F(CommandDecode, ImageWritesReadBackByteOrSectorAddressed) {
    std::vector<uint8_t> image(1024);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = uint8_t(i * 7);
    }
    // Byte-addressed (kind 5 framing, FD family) and sector-addressed (FF family) images.
    ExpectGood(Send(emulator, "FD 2A 00 00 04 00 09 00 02 00 00 00 00 02", true, image));
    ExpectGood(Send(emulator, "FF 2A 00 00 00 10 03 00 02 00 00 00 00 02", true, image));
    // 0x0600 is the FD image's byte address 0x0400 plus 512, and sector 0x0011 is one past the FF
    // image's start. Both return image byte 517.
    EXPECT_EQ(SendIn(emulator, "FF 28 00 00 06 00 03 00 01", 512).data[5], image[512 + 5]);
    EXPECT_EQ(SendIn(emulator, "FF 28 00 00 00 11 03 00 01", 512).data[5], image[512 + 5]);
    EXPECT_EQ(SendIn(emulator, "FF 28 00 01 00 00 03 00 01", 512).data[5], 0); // never written
}

TEST_F(CommandDecode, RegisterListWriteStoresTheValue) {
    // The four block bytes after the subcommand form the key 0x12345678, and the data bytes form
    // the value most significant first.
    ExpectGood(Send(emulator, "FD 2A 12 34 56 78", true, {0xCA, 0xFE, 0xBA, 0xBE}));
    EXPECT_EQ(emulator.WithState([](EmulatorState& s) { return s.emulatorRegisters[0x12345678]; }),
              0xCAFEBABEu);
}

TEST_F(CommandDecode, ResetsJumpAndEnterModeKeepTheFirmwareOnTheBus) {
    ExpectGood(Send(emulator, "FD FF", false, {}));
    ExpectGood(Send(emulator, "FD FE", false, {}));
    ExpectGood(Send(emulator, "FF FF 00 00 00 00 04", true, {}));
    ExpectGood(Send(emulator, "FF FF 00 00 01 23", true, {}));
    // The PC comes from the last block's address bytes, 0x0123.
    EXPECT_EQ(emulator.Status().wPc, 0x0123);
    EXPECT_TRUE(emulator.Status().bOnBus);
}

TEST_F(CommandDecode, RawBlockWithoutSignatureIsDecoded) {
    // BlockFromText is called with false, so the block carries no signature. The 16-byte block
    // must still be decoded and start the run.
    const std::vector<uint8_t> block = BlockFromText("FD 00 00 00 00 00 00 02", false);
    uint32_t nSession = 0;
    emulator.Connect(nSession);
    const EmuReply reply = emulator.Execute({block.data(), 16, true, nullptr, 0, 10}, nSession);
    EXPECT_EQ(reply.nScsiStatus, kStatusGood);
    EXPECT_TRUE(emulator.Status().bRunning);
}

TEST_F(CommandDecode, SingleByteReplyNeedsRoom) {
    // Both blocks are refused with an invalid field. The FD 04 read is sent with a write data
    // phase.
    ExpectSense(SendIn(emulator, "FD 03 00 00 00 00 00 01", 1), kSenseIllegalRequest,
                kAscInvalidField);
    ExpectSense(Send(emulator, "FD 04 00 00 00 00 13 00 01 01", true, {0}), kSenseIllegalRequest,
                kAscInvalidField);
}

} // namespace
} // namespace zorn::sim::test
