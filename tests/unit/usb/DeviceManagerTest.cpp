/*
 * Covers the device manager that wraps the agent. It enumerates through a fake source using the
 * identity given to SetScsiIdentity, and it keeps a selection that follows its emulator across
 * enumerations. Commands and last-error queries go to the selected device or to one picked by
 * index or serial. A send with no selection, after the selected emulator vanished, or after a
 * failed enumeration returns kResultNoDevice and reaches no disk. Every send uses the same block
 * going out, with no data, a 10-second timeout and 3 tries.
 */
#include "FakeDeviceSource.hpp"
#include "VLDeviceManager.hpp"
#include "VLResult.hpp"

#include <gtest/gtest.h>

namespace zorn::usb {
namespace {

using testing::FakeDeviceSource;
using testing::FakeDisk;

// The block's contents are never inspected by these tests. Only the number of commands reaching a
// disk and their timeout are checked.
constexpr uint8_t kBlock[16] = {0xFD, 0x00, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 'H', 'X'};

class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManagerTest() { m_manager.SetScsiIdentity("HELIXON", "USB-MSDC_DISK_A"); }

    // The arguments are block, direction, data pointer, length, timeout in seconds and tries.
    int32_t Send() { return m_manager.SendCommand(kBlock, kDirectionOut, nullptr, 0, 10, 3); }

    std::shared_ptr<FakeDeviceSource> m_pSource = std::make_shared<FakeDeviceSource>();
    // Declared after m_pSource, and members initialise in declaration order, so the manager
    // receives a live source.
    VLDeviceManager m_manager{m_pSource};
};

TEST_F(DeviceManagerTest, NothingSelectedAnswersSeventeenAndSendsNothing) {
    auto pDisk = m_pSource->Attach("SN-A", "pathA");
    EXPECT_EQ(Send(), kResultNoDevice); // before any enumeration
    ASSERT_TRUE(m_manager.Enumerate());
    EXPECT_EQ(Send(), kResultNoDevice);
    // Enumeration alone selects nothing, so neither send reached the disk.
    EXPECT_TRUE(pDisk->Commands().empty());
    uint32_t dwValue = 0;
    EXPECT_EQ(m_manager.GetLastOsErrorSelected(dwValue), kResultNoDevice);
    EXPECT_EQ(m_manager.GetLastSenseByIndex(0, dwValue), kResultNoDevice); // not opened here
}

TEST_F(DeviceManagerTest, RequestCarriesTheIdentity) {
    ASSERT_TRUE(m_manager.Enumerate());
    EXPECT_EQ(m_pSource->lastRequest.nKind, kRequestKindMassStorage);
    EXPECT_TRUE(m_pSource->lastRequest.params.bScsiTextsSet);
    EXPECT_EQ(m_pSource->lastRequest.params.szScsiVendor, "HELIXON");
    // An empty product makes the manager send the request without SCSI texts.
    m_manager.SetScsiIdentity("HELIXON", "");
    ASSERT_TRUE(m_manager.Enumerate());
    EXPECT_FALSE(m_pSource->lastRequest.params.bScsiTextsSet);
}

TEST_F(DeviceManagerTest, SelectedEmulatorReceivesCommands) {
    m_pSource->Attach("SN-A", "pathA");
    auto pDiskB = m_pSource->Attach("SN-B", "pathB");
    ASSERT_TRUE(m_manager.Enumerate());
    EXPECT_EQ(m_manager.GetCount(), 2);
    EXPECT_STREQ(m_manager.GetSerial(1), "SN-B");
    // Index 2 is past the two entries, so no serial comes back.
    EXPECT_EQ(m_manager.GetSerial(2), nullptr);
    ASSERT_TRUE(m_manager.SelectBySerial("SN-B"));
    EXPECT_EQ(m_manager.GetSelectedIndex(), 1);
    EXPECT_EQ(pDiskB->nOpens, 2); // selecting closes and reopens
    EXPECT_EQ(Send(), kResultOk);
    ASSERT_EQ(pDiskB->Commands().size(), 1u);
    EXPECT_EQ(pDiskB->Commands()[0].dwTimeoutSeconds, 10u);
}

TEST_F(DeviceManagerTest, SelectBySerialIsCaseSensitive) {
    m_pSource->Attach("AbCdEf0123456789", "pathA");
    ASSERT_TRUE(m_manager.Enumerate());
    // Unlike the agent's FindBySerial, SelectBySerial needs an exact-case match, and it refuses
    // null.
    EXPECT_FALSE(m_manager.SelectBySerial("abcdef0123456789"));
    EXPECT_FALSE(m_manager.SelectBySerial(nullptr));
    EXPECT_TRUE(m_manager.SelectBySerial("AbCdEf0123456789"));
}

TEST_F(DeviceManagerTest, SlotFollowsItsEmulatorToANewIndex) {
    auto pDiskA = m_pSource->Attach("SN-A", "pathA");
    auto pDiskB = m_pSource->Attach("SN-B", "pathB");
    ASSERT_TRUE(m_manager.Enumerate());
    ASSERT_TRUE(m_manager.SelectByIndex(1));

    // When A goes, B moves from index 1 to 0. The selection follows B and keeps its already open
    // device.
    m_pSource->Detach("pathA");
    ASSERT_TRUE(m_manager.Enumerate());
    EXPECT_EQ(m_manager.GetSelectedIndex(), 0);
    EXPECT_EQ(Send(), kResultOk);
    EXPECT_EQ(pDiskB->Commands().size(), 1u);
    EXPECT_EQ(pDiskB->nOpens, 2); // the same device object, not opened again
}

TEST_F(DeviceManagerTest, SelectionIsLostWhenTheEmulatorIsGone) {
    m_pSource->Attach("SN-A", "pathA");
    m_pSource->Attach("SN-B", "pathB");
    ASSERT_TRUE(m_manager.Enumerate());
    ASSERT_TRUE(m_manager.SelectByIndex(0));
    m_pSource->Detach("pathA");
    ASSERT_TRUE(m_manager.Enumerate());
    EXPECT_EQ(m_manager.GetSelectedIndex(), -1);
    EXPECT_EQ(Send(), kResultNoDevice);
}

TEST_F(DeviceManagerTest, CloseOfTheSelectedIndexEndsTheSelection) {
    auto pDisk = m_pSource->Attach("SN-A", "pathA");
    ASSERT_TRUE(m_manager.Enumerate());
    ASSERT_TRUE(m_manager.SelectByIndex(0));
    // Closing the selected index also ends the selection. Closing an index past the list returns
    // false.
    EXPECT_TRUE(m_manager.CloseByIndex(0));
    EXPECT_EQ(Send(), kResultNoDevice);
    EXPECT_FALSE(m_manager.CloseByIndex(1));
    // The agent keeps the device: the next enumeration opens it again.
    ASSERT_TRUE(m_manager.Enumerate());
    // The first open came from enumeration, the second from selecting, and the third from this
    // enumeration reopening the closed device.
    EXPECT_EQ(pDisk->nOpens, 3);
    EXPECT_TRUE(m_manager.SelectByIndex(0));
}

TEST_F(DeviceManagerTest, FailedEnumerationEmptiesEverySlot) {
    m_pSource->Attach("SN-A", "pathA");
    ASSERT_TRUE(m_manager.Enumerate());
    ASSERT_TRUE(m_manager.SelectByIndex(0));
    m_pSource->bBeginFails = true;
    // Enumerate reports failure only as false, while EnumerateDevices returns the code. Either way
    // the earlier selection is gone.
    EXPECT_FALSE(m_manager.Enumerate());
    EXPECT_EQ(m_manager.EnumerateDevices(), kResultNoInterface);
    EXPECT_EQ(Send(), kResultNoDevice);
}

TEST_F(DeviceManagerTest, SelectByIndexRefusesIndexesOutsideTheList) {
    m_pSource->Attach("SN-A", "pathA");
    ASSERT_TRUE(m_manager.Enumerate());
    EXPECT_FALSE(m_manager.SelectByIndex(1));
    EXPECT_FALSE(m_manager.SelectByIndex(-1));
    // kMaxDevices is refused like any other index beyond the count.
    EXPECT_FALSE(m_manager.SelectByIndex(VLDeviceManager::kMaxDevices));
}

TEST_F(DeviceManagerTest, ErrorQueriesByIndexSerialAndSelection) {
    auto pDisk = m_pSource->Attach("SN-A", "pathA");
    ASSERT_TRUE(m_manager.Enumerate());
    ASSERT_TRUE(m_manager.SelectByIndex(0));
    // The sense packs as key<<16 | ASC<<8 | ASCQ. Here that is 0x05<<16 | 0x20<<8 | 0x00 =
    // 0x052000.
    pDisk->nStatus = 2;
    pDisk->sense[2] = 5;
    pDisk->sense[12] = 0x20;
    EXPECT_EQ(Send(), kResultScsiStatus);
    pDisk->nStatus = 0;
    // A value of -1 makes every try fail, so the disk keeps 121 as its last OS error.
    // SendCommandBySerial still finds sn-a despite the case difference, unlike SelectBySerial.
    pDisk->nFailCalls = -1;
    pDisk->dwOsError = 121;
    EXPECT_EQ(m_manager.SendCommandBySerial("sn-a", kBlock, kDirectionOut, nullptr, 0, 10, 3),
              kResultOsFailure);
    EXPECT_EQ(m_manager.SendCommandBySerial("SN-X", kBlock, kDirectionOut, nullptr, 0, 10, 3),
              kResultNoDevice);

    uint32_t dwValue = 0;
    // The sense from the earlier check condition survives the later OS failure.
    EXPECT_EQ(m_manager.GetLastSenseSelected(dwValue), kResultOk);
    EXPECT_EQ(dwValue, 0x052000u);
    EXPECT_EQ(m_manager.GetLastOsErrorBySerial("SN-A", dwValue), kResultOk);
    EXPECT_EQ(dwValue, 121u);
    EXPECT_EQ(m_manager.GetLastOsErrorByIndex(0, dwValue), kResultOk);
    EXPECT_EQ(m_manager.GetLastSenseBySerial("SN-X", dwValue), kResultNoDevice);
    // Index 5 lies outside the one-entry list.
    EXPECT_EQ(m_manager.GetLastOsErrorByIndex(5, dwValue), kResultNoDevice);
}

} // namespace
} // namespace zorn::usb
