// The chunked memory transfers and the register transfer, block for block against a recording
// disk: addresses, space codes, counts, data phases with their padding, timeouts and tries.

#include "FakeDeviceSource.hpp"
#include "FakeHost.hpp"
#include "VLCommInterface.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace zorn::protocol {
namespace {

using testing::FakeDeviceSource;
using testing::FakeDisk;
using testing::RecordedRequest;

// One memory block as the disk saw it.
struct Frame {
    uint8_t nFamily;
    uint16_t wAddress;
    uint8_t nSpace;
    uint16_t wCount;
    uint32_t dwLength;
    // Defaulted equality compares every field, so whole frame lists compare with EXPECT_EQ, and
    // operator<< prints them in hex when they differ.
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << std::hex << "{family " << int(f.nFamily) << " address " << f.wAddress << " space "
               << int(f.nSpace) << " count " << f.wCount << " length " << f.dwLength << "}";
}

class MemoryTransfer : public ::testing::Test {
protected:
    // The fake disk is given the interface's own SCSI vendor and product, so enumeration finds it
    // and index 0 selects it. Target kind 5 is the default for these tests, and the reply is
    // sixteen sectors counting 0 to 255 over and over. The log is cleared so setup traffic is not
    // counted.
    MemoryTransfer() {
        m_pDisk = m_pSource->Attach("0123456789ABCDEF", "emulator");
        auto& manager = m_comm.DeviceManager();
        manager.SetScsiIdentity(m_comm.GetScsiVendor().c_str(), m_comm.GetScsiProduct().c_str());
        EXPECT_TRUE(manager.Enumerate());
        EXPECT_TRUE(manager.SelectByIndex(0));
        m_comm.SetTargetKind(5);
        m_pDisk->reply.resize(16 * 512);
        std::iota(m_pDisk->reply.begin(), m_pDisk->reply.end(), uint8_t{0});
        m_pDisk->log.clear();
    }
    // Decodes each recorded block: byte 0, bytes 4 and 5 as a big-endian address, byte 6, bytes 7
    // and 8 as a big-endian count, plus the data-phase length the disk saw.
    std::vector<Frame> Frames() const {
        std::vector<Frame> frames;
        for (const RecordedRequest& r : m_pDisk->Commands()) {
            frames.push_back({r.block[0], uint16_t(r.block[4] << 8 | r.block[5]), r.block[6],
                              uint16_t(r.block[7] << 8 | r.block[8]), r.dwLength});
        }
        return frames;
    }

    // Members are built in declaration order, so the source exists before m_comm takes it;
    // m_scope, declared after m_host, installs the fake host for the fixture's lifetime and is
    // destroyed first.
    std::shared_ptr<FakeDeviceSource> m_pSource = std::make_shared<FakeDeviceSource>();
    std::shared_ptr<FakeDisk> m_pDisk;
    VLCommInterface m_comm{m_pSource};
    testing::FakeHost m_host;
    platform::ScopedHost m_scope{m_host};
};

TEST_F(MemoryTransfer, AReadOf5000BytesTakesThreeChunksEachAtItsOwnAddress) {
    // Reads of 5000 bytes split into 2048-byte chunks of 2048, 2048 and 904 bytes. Each chunk's
    // address is the low 16 bits of its start (0x0000, 0x0800, 0x1000) and its count is the real
    // byte count. The data phase is whole 512-byte sectors, so 904 bytes ask for 1024.
    m_comm.SetMemorySpace(kSpaceCode);
    std::vector<uint8_t> bytes(5000);
    ASSERT_EQ(m_comm.ReadMemory(0xFF000000, bytes.data(), 5000), kResultOk);
    const std::vector<Frame> expected = {
        {0xFD, 0x0000, 5, 2048, 2048}, {0xFD, 0x0800, 5, 2048, 2048}, {0xFD, 0x1000, 5, 904, 1024}};
    EXPECT_EQ(Frames(), expected);
    for (const RecordedRequest& r : m_pDisk->Commands()) {
        EXPECT_EQ(r.block[1], 0x28);
        EXPECT_EQ(r.direction, usb::DataDirection::In);
        EXPECT_EQ(r.dwTimeoutSeconds, kDataTimeoutSeconds);
    }
    // Each chunk's bytes land at the chunk's place in the destination.
    EXPECT_EQ(bytes[2047], uint8_t(2047));
    // The disk answers each chunk from the start of its reply, so the second chunk begins at 0
    // again, and byte 4999, index 903 of the third chunk, holds uint8_t(903).
    EXPECT_EQ(bytes[2048], 0);
    EXPECT_EQ(bytes[4999], uint8_t(4999 - 4096));
}

TEST_F(MemoryTransfer, AWriteOf5000BytesTakesTwoBlocksPaddedWith0xFF) {
    std::vector<uint8_t> source(5000);
    std::iota(source.begin(), source.end(), uint8_t{1});
    m_comm.SetMemorySpace(kSpaceXdata);
    // Writes go in 4096-byte blocks, so 5000 bytes make 4096 and 904; the last data phase is
    // rounded up to 1024, and its 120 bytes past the data are 0xFF.
    ASSERT_EQ(m_comm.WriteMemory(0x01000000, source.data(), 5000), kResultOk);
    const std::vector<Frame> expected = {{0xFD, 0x0000, 0x13, 4096, 4096},
                                         {0xFD, 0x1000, 0x13, 904, 1024}};
    EXPECT_EQ(Frames(), expected);
    const std::vector<RecordedRequest> commands = m_pDisk->Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 4096, commands[0].dataOut.begin()));
    const std::vector<uint8_t>& last = commands[1].dataOut;
    EXPECT_TRUE(std::equal(source.begin() + 4096, source.end(), last.begin()));
    EXPECT_TRUE(std::all_of(last.begin() + 904, last.end(), [](uint8_t n) { return n == 0xFF; }));
    EXPECT_EQ(commands[1].dwTimeoutSeconds, kDataTimeoutSeconds);
}

TEST_F(MemoryTransfer, TargetKindsChooseTheWriteFamilyAndTheAddressStep) {
    // Reads always use family 0xFD in 2048-byte chunks, while the write family and both address
    // steps depend on the kind. Kind 0 advances reads by 4 and writes by 8 per chunk; kind 6
    // advances reads by the byte count but writes by 8.
    const struct {
        int32_t nKind;
        uint8_t nWriteFamily;
        uint16_t wReadStep;  // device address of the second read chunk
        uint16_t wWriteStep; // device address of the second write block
    } kCases[] = {
        {0, 0xFF, 4, 8}, {3, 0xFF, 2048, 4096}, {5, 0xFD, 2048, 4096}, {6, 0xFF, 2048, 8}};
    // Sized for the 5000-byte write; the read uses only the first 4096.
    std::vector<uint8_t> bytes(5000, 0x5A);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nKind);
        m_comm.SetTargetKind(c.nKind);
        m_comm.SetMemorySpace(kSpaceCode);
        // Cleared before each transfer so Frames() holds only that transfer's blocks.
        m_pDisk->log.clear();
        ASSERT_EQ(m_comm.ReadMemory(0xFF000100, bytes.data(), 4096), kResultOk);
        std::vector<Frame> frames = Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].nFamily, 0xFD);
        EXPECT_EQ(frames[0].wAddress, 0x0100);
        EXPECT_EQ(frames[1].wAddress, 0x0100 + c.wReadStep);

        m_pDisk->log.clear();
        ASSERT_EQ(m_comm.WriteMemory(0xFF000100, bytes.data(), 5000), kResultOk);
        frames = Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].nFamily, c.nWriteFamily);
        EXPECT_EQ(frames[1].nFamily, c.nWriteFamily);
        EXPECT_EQ(frames[1].wAddress, 0x0100 + c.wWriteStep);
    }
}

TEST_F(MemoryTransfer, ASmallReadReceivesWholeSectors) {
    // The read data phase is the chunk's whole sectors (one for 300 bytes), the count the real
    // bytes. Whether a real emulator always sends 2048 bytes here is not known.
    m_comm.SetMemorySpace(kSpaceXdata);
    std::vector<uint8_t> bytes(300);
    ASSERT_EQ(m_comm.ReadMemory(0x01000000, bytes.data(), 300), kResultOk);
    EXPECT_EQ(Frames(), (std::vector<Frame>{{0xFD, 0x0000, 0x13, 300, 512}}));
    // A one-byte write still sends a sector: the value, then 0xFF.
    const uint8_t nValue = 0x42;
    m_pDisk->log.clear();
    ASSERT_EQ(m_comm.WriteMemory(0x01000010, &nValue, 1), kResultOk);
    const std::vector<RecordedRequest> commands = m_pDisk->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].dataOut.size(), 512u);
    EXPECT_EQ(commands[0].dataOut[0], 0x42);
    EXPECT_EQ(std::count(commands[0].dataOut.begin(), commands[0].dataOut.end(), 0xFF), 511);
}

TEST_F(MemoryTransfer, EmptyAndMissingBuffersAreRefusedBeforeSending) {
    uint8_t nByte = 0;
    // Zero length and a null buffer are refused before anything reaches the disk; a zero-length
    // write is expected to return 1 rather than kResultInvalidArgument.
    EXPECT_EQ(m_comm.ReadMemory(0x01000000, &nByte, 0), kResultInvalidArgument);
    EXPECT_EQ(m_comm.ReadMemory(0x01000000, nullptr, 4), kResultInvalidArgument);
    EXPECT_EQ(m_comm.WriteMemory(0x01000000, &nByte, 0), 1);
    EXPECT_EQ(m_comm.WriteMemory(0x01000000, nullptr, 4), kResultInvalidArgument);
    EXPECT_TRUE(m_pDisk->Commands().empty());
}

TEST_F(MemoryTransfer, AFailingBlockIsTriedThreeTimesAndEndsTheTransfer) {
    std::vector<uint8_t> bytes(5000);
    m_comm.SetMemorySpace(kSpaceCode);
    // -1 makes every request fail; the first block is tried kCommandTries times, and the transfer
    // stops there without moving on to the next chunk.
    m_pDisk->nFailCalls = -1;
    EXPECT_EQ(m_comm.ReadMemory(0xFF000000, bytes.data(), 5000), 1);
    EXPECT_EQ(m_pDisk->Commands().size(), size_t(kCommandTries));
    m_pDisk->log.clear();
    EXPECT_EQ(m_comm.WriteMemory(0xFF000000, bytes.data(), 5000), 1);
    EXPECT_EQ(m_pDisk->Commands().size(), size_t(kCommandTries));
    for (const RecordedRequest& r : m_pDisk->Commands()) {
        EXPECT_EQ(r.dwTimeoutSeconds, kDataTimeoutSeconds);
    }
    // Two failed tries, then the block goes through.
    m_pDisk->log.clear();
    // With two failures left, the third try succeeds, so one 16-byte block takes three requests.
    m_pDisk->nFailCalls = 2;
    EXPECT_EQ(m_comm.ReadMemory(0xFF000000, bytes.data(), 16), kResultOk);
    EXPECT_EQ(m_pDisk->Commands().size(), 3u);
}

TEST_F(MemoryTransfer, ARegisterWriteSendsOnlyTheRegistersSfrsAndTheirBank) {
    RegisterImage image;
    image.SP = 0x07;
    image.DPL = 0x34;
    image.DPH = 0x12;
    image.PSW = 0x18;
    image.A = 0xA5;
    image.B = 0x5A;
    for (uint8_t n = 0; n < 8; ++n) {
        image.R[n] = uint8_t(0x80 + n);
    }
    // Direction 1 writes, in this order: SP, DPL and DPH as one three-byte frame at 0x81, then
    // PSW, A and B at 0xD0, 0xE0 and 0xF0. Last come the eight R bytes at 0x18, the bank that PSW
    // 0x18 selects (bank 3, eight bytes per bank). Each data phase is a full sector.
    ASSERT_EQ(m_comm.TransferRegisters(image, 1), kResultOk);
    const std::vector<Frame> expected = {{0xFD, 0x81, 4, 3, 512},
                                         {0xFD, 0xD0, 4, 1, 512},
                                         {0xFD, 0xE0, 4, 1, 512},
                                         {0xFD, 0xF0, 4, 1, 512},
                                         {0xFD, 0x18, 1, 8, 512}};
    EXPECT_EQ(Frames(), expected);
    const std::vector<RecordedRequest> commands = m_pDisk->Commands();
    ASSERT_EQ(commands.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(commands[0].dataOut.begin(), commands[0].dataOut.begin() + 3),
              (std::vector<uint8_t>{0x07, 0x34, 0x12}));
    EXPECT_EQ(commands[1].dataOut[0], 0x18);
    EXPECT_EQ(commands[2].dataOut[0], 0xA5);
    EXPECT_EQ(commands[3].dataOut[0], 0x5A);
    // R[7] was set to 0x80 + 7, so the bank frame's last data byte is 0x87.
    EXPECT_EQ(commands[4].dataOut[7], 0x87);
    // The transfer leaves kSpaceData selected in place of the default code space.
    EXPECT_EQ(m_comm.GetMemorySpace(), kSpaceData);
}

TEST_F(MemoryTransfer, AFailedRegisterTransferLeavesTheDataSpaceSelected) {
    RegisterImage image;
    m_pDisk->nFailCalls = -1;
    // Both directions are tried with every request failing; each starts from code space and must
    // still end with kSpaceData selected.
    for (int nDirection : {0, 1}) {
        m_comm.SetMemorySpace(kSpaceCode);
        EXPECT_NE(m_comm.TransferRegisters(image, nDirection), kResultOk);
        EXPECT_EQ(m_comm.GetMemorySpace(), kSpaceData) << nDirection;
    }
}

} // namespace
} // namespace zorn::protocol
