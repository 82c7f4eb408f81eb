/*
 * Checks the single 16-byte command block each VLCommInterface command sends to a fake disk: its
 * bytes, data direction, data length, timeout and outgoing data. It also checks how many tries a
 * command gets when every request fails. Further tests cover refusal without a selected device,
 * reply byte order, short answers that must leave the caller's values untouched, raw hex command
 * text, the device type query and the simple selectors. Each test gets a fresh fixture with the
 * fake host installed.
 */
#include "FakeDeviceSource.hpp"
#include "FakeHost.hpp"
#include "VLCommInterface.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zorn::protocol {
namespace {

using testing::FakeDeviceSource;
using testing::FakeDisk;
using Block = std::vector<uint8_t>;

// Bytes 14 and 15 of every block built by a command method; raw commands send only the bytes they
// list, with the rest zero.
constexpr uint8_t H = 'H';
constexpr uint8_t X = 'X';

class CommandTest : public ::testing::Test {
protected:
    // Matching the interface's own SCSI identity lets enumeration find the fake disk; four reply
    // bytes cover the longest data-in phase in the table, which is two.
    CommandTest() {
        m_pDisk = m_pSource->Attach("0123456789ABCDEF", "emulator");
        auto& manager = m_comm.DeviceManager();
        manager.SetScsiIdentity(m_comm.GetScsiVendor().c_str(), m_comm.GetScsiProduct().c_str());
        EXPECT_TRUE(manager.Enumerate());
        EXPECT_TRUE(manager.SelectByIndex(0));
        m_pDisk->log.clear();
        m_pDisk->reply.assign(4, 0); // every data-in phase here arrives whole
    }

    std::shared_ptr<FakeDeviceSource> m_pSource = std::make_shared<FakeDeviceSource>();
    std::shared_ptr<FakeDisk> m_pDisk;
    VLCommInterface m_comm{m_pSource};
    testing::FakeHost m_host;
    platform::ScopedHost m_scope{m_host};
};

// One table row: the call to make, the block it must produce, its direction, its data-phase length
// and the bytes sent out.
struct CommandCase {
    const char* szName;
    std::function<int32_t(VLCommInterface&)> send;
    Block block;
    usb::DataDirection direction;
    uint32_t dwLength;
    Block dataOut;
};

// Addresses are written big-endian: 0x00FF1234 fills bytes 2 to 5 for a breakpoint, 0x4004 bytes 4
// and 5 for a byte read, and 0x20001000 bytes 2 to 5 for a jump. SetBreakpoint puts its second
// argument at byte 8 and its third at byte 7. ControlTarget's code goes to byte 7, and EnterMode's
// mode to byte 6.
const CommandCase kCases[] = {
    {"halt",
     [](VLCommInterface& c) { return c.ControlTarget(1); },
     {0xFD, 0x00, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"run",
     [](VLCommInterface& c) { return c.ControlTarget(2); },
     {0xFD, 0x00, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"step",
     [](VLCommInterface& c) { return c.ControlTarget(4); },
     {0xFD, 0x00, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"breakpoint set",
     [](VLCommInterface& c) { return c.SetBreakpoint(0x00FF1234, 3, 1); },
     {0xFD, 0x01, 0x00, 0xFF, 0x12, 0x34, 0, 1, 3, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"breakpoint clear",
     [](VLCommInterface& c) { return c.SetBreakpoint(0x0200, 0, 0); },
     {0xFD, 0x01, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"read pc",
     [](VLCommInterface& c) {
         uint16_t w = 0;
         // The two state reads differ only in byte 7, which carries the selector 0 or 1.
         return c.ReadState(0, w);
     },
     {0xFD, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::In,
     2,
     {}},
    {"read run state",
     [](VLCommInterface& c) {
         uint16_t w = 0;
         return c.ReadState(1, w);
     },
     {0xFD, 0x03, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::In,
     2,
     {}},
    {"read byte at",
     [](VLCommInterface& c) {
         uint8_t n = 0;
         return c.ReadByteAt(0x4004, n);
     },
     {0xFD, 0x04, 0, 0, 0x40, 0x04, 0x13, 0, 1, 0x13, 0, 0, 0, 0, H, X},
     usb::DataDirection::In,
     1,
     {}},
    {"read id byte",
     [](VLCommInterface& c) {
         uint8_t n = 0;
         return c.ReadIdByte(0x01, n);
     },
     {0xFD, 0x04, 0, 0, 0, 0x01, 0x13, 0, 1, 0x01, 0, 0, 0, 0, H, X},
     usb::DataDirection::In,
     1,
     {}},
    {"write id byte",
     [](VLCommInterface& c) { return c.WriteIdByte(0x02, 0xA5); },
     {0xFD, 0x05, 0, 0, 0, 0x02, 0x13, 0, 1, 0x01, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     1,
     {0xA5}},
    {"erase",
     [](VLCommInterface& c) {
         // The kind set here appears at byte 6 of the erase block.
         c.SetTargetKind(5);
         return c.EraseFlash();
     },
     {0xFD, 0x20, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"reset",
     [](VLCommInterface& c) { return c.ResetDevice(false); },
     {0xFD, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::In,
     0,
     {}},
    {"reset alternate",
     [](VLCommInterface& c) { return c.ResetDevice(true); },
     {0xFD, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::In,
     0,
     {}},
    {"enter mode",
     [](VLCommInterface& c) { return c.EnterMode(4); },
     {0xFF, 0xFF, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"jump",
     [](VLCommInterface& c) { return c.JumpTo(0x20001000); },
     {0xFF, 0xFF, 0x20, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::Out,
     0,
     {}},
    {"raw",
     [](VLCommInterface& c) { return c.SendRawCommand("FD 00 00 00 00 00 00 02"); },
     {0xFD, 0x00, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0},
     usb::DataDirection::Out,
     0,
     {}},
    {"raw sixteen bytes",
     [](VLCommInterface& c) {
         // Seventeen bytes are given in lowercase with dashes; only the first sixteen make the
         // block, so the last one is dropped.
         return c.SendRawCommand("ff-2a-00-00-10-00-05-00-01-00-00-00-00-03-ab-cd-ef");
     },
     {0xFF, 0x2A, 0, 0, 0x10, 0, 5, 0, 1, 0, 0, 0, 0, 3, 0xAB, 0xCD},
     usb::DataDirection::Out,
     0,
     {}},
    {"device type",
     [](VLCommInterface& c) { return c.QueryDeviceType(); },
     {0xF0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, H, X},
     usb::DataDirection::In,
     1,
     {}},
};

// Each command must produce exactly one logged request that matches its row; with every request
// failing, it must return 1 after kCommandTries requests.
TEST_F(CommandTest, EveryBlockIsFramedAsSpecifiedWithTenSecondsAndThreeTries) {
    for (const CommandCase& c : kCases) {
        m_pDisk->log.clear();
        // Reset on each round, because the failure half of the previous row leaves it at -1.
        m_pDisk->nFailCalls = 0;
        EXPECT_EQ(c.send(m_comm), kResultOk) << c.szName;
        ASSERT_EQ(m_pDisk->log.size(), 1u) << c.szName;
        const testing::RecordedRequest& request = m_pDisk->log[0];
        EXPECT_EQ(request.block, c.block) << c.szName;
        EXPECT_EQ(request.direction, c.direction) << c.szName;
        EXPECT_EQ(request.dwLength, c.dwLength) << c.szName;
        EXPECT_EQ(request.dwTimeoutSeconds, kControlTimeoutSeconds) << c.szName;
        EXPECT_EQ(request.dataOut, c.dataOut) << c.szName;

        // The OS refusing every request shows how often each command is tried.
        m_pDisk->log.clear();
        m_pDisk->nFailCalls = -1;
        EXPECT_EQ(c.send(m_comm), 1) << c.szName;
        EXPECT_EQ(m_pDisk->log.size(), kCommandTries) << c.szName;
    }
}

TEST_F(CommandTest, NothingIsSentWithoutASelectedEmulator) {
    // A second interface on the same source has enumerated and selected nothing, so its commands
    // return 17 without touching the disk or the output value.
    VLCommInterface fresh(m_pSource);
    uint16_t wValue = 0xBEEF;
    EXPECT_EQ(fresh.ReadState(1, wValue), 17);
    EXPECT_EQ(wValue, 0xBEEF);
    EXPECT_EQ(fresh.ControlTarget(1), 17);
    EXPECT_TRUE(m_pDisk->log.empty());
}

TEST_F(CommandTest, TwoByteRepliesAreLowByteFirstAndWrittenOnlyOnSuccess) {
    // Reply 0x10, 0x02 gives 0x0210, because the first byte is the low one.
    m_pDisk->reply = {0x10, 0x02};
    uint16_t wValue = 0;
    ASSERT_EQ(m_comm.ReadState(kStateRun, wValue), kResultOk);
    EXPECT_EQ(wValue, 0x0210);

    // With the disk's status set to 2, the reads return 4 and the caller's values keep their old
    // contents.
    m_pDisk->nStatus = 2;
    wValue = 0x1111;
    EXPECT_EQ(m_comm.ReadState(kStateRun, wValue), 4);
    EXPECT_EQ(wValue, 0x1111);
    uint8_t nByte = 0x22;
    EXPECT_EQ(m_comm.ReadByteAt(0x400D, nByte), 4);
    EXPECT_EQ(nByte, 0x22);
}

TEST_F(CommandTest, SingleByteReadsDeliverTheByte) {
    m_pDisk->reply = {0x5A};
    uint8_t nByte = 0;
    ASSERT_EQ(m_comm.ReadIdByte(0, nByte), kResultOk);
    EXPECT_EQ(nByte, 0x5A);
}

TEST_F(CommandTest, MalformedRawTextIsRefusedBeforeSending) {
    EXPECT_EQ(m_comm.SendRawCommand(""), kResultInvalidArgument);
    EXPECT_EQ(m_comm.SendRawCommand(nullptr), kResultInvalidArgument);
    EXPECT_EQ(m_comm.SendRawCommand("FD 0G"), kResultInvalidArgument);
    EXPECT_TRUE(m_pDisk->log.empty());
}

TEST_F(CommandTest, DeviceTypeQuerySetsTheConnectionMode) {
    // A new interface starts as kDeviceTypeNoFirmware; a reply of 3 switches it to firmware mode
    // and a reply of 0 switches it back, while a failed query changes nothing.
    EXPECT_EQ(m_comm.GetDeviceType(), kDeviceTypeNoFirmware);
    m_pDisk->reply = {3};
    ASSERT_EQ(m_comm.QueryDeviceType(), kResultOk);
    EXPECT_EQ(m_comm.GetDeviceType(), kDeviceTypeFirmware);
    m_pDisk->nFailCalls = -1;
    EXPECT_EQ(m_comm.QueryDeviceType(), 1);
    EXPECT_EQ(m_comm.GetDeviceType(), kDeviceTypeFirmware); // unchanged on failure
    m_pDisk->nFailCalls = 0;
    m_pDisk->reply = {0};
    ASSERT_EQ(m_comm.QueryDeviceType(), kResultOk);
    EXPECT_EQ(m_comm.GetDeviceType(), kDeviceTypeNoFirmware);
    // The query writes its debug line through Host(), which the fixture's scope has pointed at
    // m_host.
    ASSERT_FALSE(m_host.debugLines.empty());
    EXPECT_EQ(m_host.debugLines[0], "Get Usb device type\r\n");
}

TEST_F(CommandTest, AShortAnswerIsAFailureThatLeavesTheCallersValueAlone) {
    struct ShortCase {
        const char* szName;
        std::vector<uint8_t> reply; // what the device delivers
        std::function<int32_t(VLCommInterface&)> send;
    };
    const ShortCase cases[] = {
        {"pc with one of two bytes",
         {0x34},
         [](VLCommInterface& c) {
             uint16_t w = 0xBEEF;
             const int32_t n = c.ReadState(kStateProgramCounter, w);
             EXPECT_EQ(w, 0xBEEF);
             return n;
         }},
        {"run state with nothing",
         {},
         [](VLCommInterface& c) {
             uint16_t w = 0xBEEF;
             const int32_t n = c.ReadState(kStateRun, w);
             EXPECT_EQ(w, 0xBEEF);
             return n;
         }},
        {"byte with nothing",
         {},
         [](VLCommInterface& c) {
             uint8_t n8 = 0x5A;
             const int32_t n = c.ReadByteAt(0x400D, n8);
             EXPECT_EQ(n8, 0x5A);
             return n;
         }},
        {"device type with nothing",
         {},
         [](VLCommInterface& c) {
             const int32_t n = c.QueryDeviceType();
             EXPECT_EQ(c.GetDeviceType(), kDeviceTypeFirmware);
             return n;
         }},
        {"memory with fewer bytes than asked for", std::vector<uint8_t>(15, 0x11),
         [](VLCommInterface& c) {
             std::vector<uint8_t> bytes(16, 0x77);
             c.SetMemorySpace(kSpaceXdata);
             const int32_t n = c.ReadMemory(0x01000000, bytes.data(), 16);
             EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0x77));
             return n;
         }},
    };
    // Setting firmware mode first lets the device type case show that an empty reply does not
    // switch it back.
    m_pDisk->reply = {1};
    ASSERT_EQ(m_comm.QueryDeviceType(), kResultOk);
    // Each reply is shorter than its command needs, so the result is kResultShortAnswer and every
    // value the caller passed in keeps its marker.
    for (const ShortCase& c : cases) {
        m_pDisk->reply = c.reply;
        EXPECT_EQ(c.send(m_comm), kResultShortAnswer) << c.szName;
    }
    // The meaningful bytes of a memory read suffice: the sector's padding may stay away.
    m_pDisk->reply.assign(16, 0x22);
    std::vector<uint8_t> bytes(16);
    m_comm.SetMemorySpace(kSpaceXdata);
    // Sixteen bytes are enough for a 16-byte read even though its data phase is a whole sector.
    EXPECT_EQ(m_comm.ReadMemory(0x01000000, bytes.data(), 16), kResultOk);
    EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0x22));
}

TEST_F(CommandTest, SelectorsAndIdentity) {
    // A fresh interface selects code space; SetSelectedSerial keeps only the first 16 characters,
    // so the 18-character serial loses its last two.
    EXPECT_EQ(m_comm.GetMemorySpace(), kSpaceCode);
    EXPECT_EQ(m_comm.SetMemorySpace(kSpaceXdata), kResultOk);
    EXPECT_EQ(m_comm.GetMemorySpace(), kSpaceXdata);
    EXPECT_EQ(m_comm.SetTargetKind(3), kResultOk);
    EXPECT_EQ(m_comm.GetTargetKind(), 3);
    EXPECT_EQ(m_comm.GetScsiVendor(), "HELIXON");
    EXPECT_EQ(m_comm.GetScsiProduct(), "USB-MSDC_DISK_A");
    m_comm.SetSelectedSerial("0123456789ABCDEFGH");
    EXPECT_EQ(m_comm.GetSelectedSerial(), "0123456789ABCDEF");
}

} // namespace
} // namespace zorn::protocol
