/*
 * Drives the mass-storage device object over a fake backend that maps device paths to fake disks
 * and logs each transfer. The tests cover how the open state gates transfers and the retry rules:
 * OS failures are tried up to the given count, check conditions are not retried, and unit
 * attentions are resent a bounded number of times. They also cover how the last sense and OS error
 * persist, argument limits, and the QueryInterface ids and reference counts.
 */
#include "FakeDeviceSource.hpp"
#include "VLMassStorageDevice.hpp"
#include "VLRef.hpp"
#include "VLResult.hpp"

#include <gtest/gtest.h>

namespace zorn::usb {
namespace {

using testing::FakeBackend;
using testing::FakeDisk;

constexpr uint8_t kBlock[16] = {0xFD, 0x03, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 'H', 'X'};

class MassStorageDeviceTest : public ::testing::Test {
protected:
    MassStorageDeviceTest() {
        // The device finds its disk by the path stored in info, so the path and the map key must
        // match.
        m_pBackend->disks["disk0"] = m_pDisk;
        C_VLUsbDeviceInfo info;
        info.SetDevicePath("disk0");
        m_device = VLRef<C_VLMassStorageDevice>::Adopt(new C_VLMassStorageDevice(info, m_pBackend));
    }

    // Reads two bytes with a 10-second timeout. Callers vary only the tries.
    int32_t Read(uint16_t wTries = 3) {
        uint8_t reply[2] = {};
        return m_device->ReadData(kBlock, 16, reply, sizeof reply, 10, wTries);
    }

    std::shared_ptr<FakeBackend> m_pBackend = std::make_shared<FakeBackend>();
    std::shared_ptr<FakeDisk> m_pDisk = std::make_shared<FakeDisk>();
    VLRef<C_VLMassStorageDevice> m_device;
};

TEST_F(MassStorageDeviceTest, ClosedDeviceAnswersTwoWithoutARequest) {
    EXPECT_EQ(Read(), kResultNotOpen);
    EXPECT_TRUE(m_pDisk->log.empty());
}

TEST_F(MassStorageDeviceTest, OpenFailureAnswersThreeAndLeavesItClosed) {
    m_pDisk->bOpenFails = true;
    EXPECT_EQ(m_device->Open(), kResultOpenFailed);
    // A failed Open leaves the device closed, so the read is refused without a transfer.
    EXPECT_EQ(Read(), kResultNotOpen);
}

TEST_F(MassStorageDeviceTest, RefusedRequestIsTriedAsOftenAsAskedAndKeepsTheOsError) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    // A value of -1 makes the fake fail every call. Three tries log three requests, and the last
    // OS error is kept.
    m_pDisk->nFailCalls = -1;
    m_pDisk->dwOsError = 1167;
    EXPECT_EQ(Read(3), kResultOsFailure);
    EXPECT_EQ(m_pDisk->log.size(), 3u);
    EXPECT_EQ(m_device->GetLastOsError(), 1167u);
}

TEST_F(MassStorageDeviceTest, SuccessOnALaterTry) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    // Two failures come before a success, so the third try succeeds with three requests logged.
    m_pDisk->nFailCalls = 2;
    EXPECT_EQ(Read(3), kResultOk);
    EXPECT_EQ(m_pDisk->log.size(), 3u);
}

TEST_F(MassStorageDeviceTest, CheckConditionIsNotRetriedAndPacksTheSense) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    m_pDisk->nStatus = 2;
    m_pDisk->sense[2] = 0xF5; // only the low nibble is the sense key
    m_pDisk->sense[12] = 0x20;
    m_pDisk->sense[13] = 0x01;
    EXPECT_EQ(Read(3), kResultScsiStatus);
    EXPECT_EQ(m_pDisk->log.size(), 1u);
    // Only 0xF5 & 0x0F = 5 is kept as the key. Together with ASC 0x20 and ASCQ 0x01 this gives
    // 0x05<<16 | 0x20<<8 | 0x01 = 0x052001. Status 2 ends the call after one request.
    EXPECT_EQ(m_device->GetLastSense(), 0x052001u);
}

TEST_F(MassStorageDeviceTest, UnitAttentionIsSentAgainABoundedNumberOfTimes) {
    const struct {
        int nAttentions;
        int32_t nResult;
        size_t nCalls;
    } cases[] = {
        {1, kResultOk, 2},         // a freshly attached device
        {3, kResultOk, 4},         // the bound
        {4, kResultScsiStatus, 4}, // a device that keeps reporting it fails with its sense
    };
    // Even with one try, each unit attention is resent, up to three resends (four requests). A
    // fourth attention comes back as kResultScsiStatus.
    ASSERT_EQ(m_device->Open(), kResultOk);
    for (const auto& c : cases) {
        m_pDisk->log.clear();
        m_pDisk->nAttentions = c.nAttentions;
        EXPECT_EQ(Read(1), c.nResult) << c.nAttentions;
        EXPECT_EQ(m_pDisk->log.size(), c.nCalls) << c.nAttentions;
    }
    // The value is left by the final case's last attention reply.
    EXPECT_EQ(m_device->GetLastSense(), 0x062900u);
}

TEST_F(MassStorageDeviceTest, LastValuesSurviveASuccess) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    // Three failures exhaust three tries. The later check condition and success overwrite neither
    // kept value, and the sense key 0x06 with zero ASC and ASCQ packs to 0x060000.
    m_pDisk->nFailCalls = 3;
    m_pDisk->dwOsError = 55;
    EXPECT_EQ(Read(3), kResultOsFailure);
    m_pDisk->nStatus = 2;
    m_pDisk->sense[2] = 0x06;
    EXPECT_EQ(Read(3), kResultScsiStatus);
    m_pDisk->nStatus = 0;
    EXPECT_EQ(Read(3), kResultOk);
    EXPECT_EQ(m_device->GetLastOsError(), 55u);
    EXPECT_EQ(m_device->GetLastSense(), 0x060000u);
}

TEST_F(MassStorageDeviceTest, ReadDataExReportsTheDeliveredCount) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    // The fake delivers three bytes into an eight-byte buffer, and ReadDataEx writes the delivered
    // count back through dwLength.
    m_pDisk->reply = {0x34, 0x12, 0x99};
    uint8_t reply[8] = {};
    uint32_t dwLength = sizeof reply;
    EXPECT_EQ(m_device->ReadDataEx(kBlock, 16, reply, dwLength, 10, 3), kResultOk);
    EXPECT_EQ(dwLength, 3u);
    EXPECT_EQ(reply[1], 0x12);
}

TEST_F(MassStorageDeviceTest, WriteCarriesBlockDataTimeoutAndDirection) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(m_device->WriteData(kBlock, 16, data, 3, 2, 3), kResultOk);
    ASSERT_EQ(m_pDisk->log.size(), 1u);
    const auto& request = m_pDisk->log[0];
    // The block reaches the disk byte for byte, with the given 2-second timeout.
    EXPECT_EQ(request.block, std::vector<uint8_t>(kBlock, kBlock + 16));
    EXPECT_EQ(request.direction, DataDirection::Out);
    EXPECT_EQ(request.dwTimeoutSeconds, 2u);
    EXPECT_EQ(request.dataOut, std::vector<uint8_t>({1, 2, 3}));
}

TEST_F(MassStorageDeviceTest, BlockLongerThanTheRequestHoldsIsRefused) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    uint8_t longBlock[17] = {};
    // A 17-byte block exceeds the 16 a request holds, and a null buffer with length 4 is also
    // refused. Both fail before any transfer.
    EXPECT_EQ(m_device->ReadData(longBlock, 17, nullptr, 0, 10, 3), kResultInvalidArgument);
    EXPECT_EQ(m_device->ReadData(kBlock, 16, nullptr, 4, 10, 3), kResultInvalidArgument);
    EXPECT_TRUE(m_pDisk->log.empty());
}

TEST_F(MassStorageDeviceTest, CloseMakesTransfersFailWithTwo) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    EXPECT_EQ(m_device->Close(), 0);
    EXPECT_EQ(Read(), kResultNotOpen);
}

struct QueryCase {
    uint32_t dwId;
    bool bFound;
};

TEST_F(MassStorageDeviceTest, QueryInterfaceIds) {
    // Ids 0, 1 and 0xFFFF are answered, and the others fail.
    const QueryCase cases[] = {{0, true}, {1, true}, {2, false}, {4, false}, {0xFFFF, true}};
    for (const QueryCase& c : cases) {
        void* pOut = &m_pDisk; // must stay untouched on failure
        const int32_t nResult = m_device->QueryInterface(c.dwId, &pOut);
        EXPECT_EQ(nResult, c.bFound ? kQueryOk : kQueryFailed) << c.dwId;
        if (!c.bFound) {
            EXPECT_EQ(pOut, static_cast<void*>(&m_pDisk)) << c.dwId;
        }
    }
    void* pInternal = nullptr;
    m_device->QueryInterface(kIdInternal, &pInternal);
    auto* pDevice = static_cast<I_VLUsbDeviceInternal*>(pInternal);
    // The internal interface names the public device as its outer object. Opening through it
    // changes the state seen on the same object.
    EXPECT_EQ(pDevice->GetOuter(), static_cast<I_VLUsbDevice*>(m_device.Get()));
    EXPECT_FALSE(pDevice->IsOpen());
    EXPECT_EQ(pDevice->Open(), kResultOk);
    EXPECT_TRUE(pDevice->IsOpen());
    // Queries add no reference.
    EXPECT_EQ(m_device->AddRef(), 2u);
    EXPECT_EQ(m_device->Release(), 1u);
}

} // namespace
} // namespace zorn::usb
