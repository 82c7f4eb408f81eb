/*
 * Exercises the mass-storage device agent against a fake device source. Each test attaches fake
 * disks, runs Enumerate with a search request, and then checks which candidates the agent keeps,
 * in what order, and what happens to their device objects across later enumerations. A disk is
 * dropped when the fake reports no signature, when it fails to open, or when its hardware id names
 * another product. The fixture owns the agent through a deleter that calls Destroy, and it shares
 * the source with the agent so tests can change disks between enumerations.
 */
#include "FakeDeviceSource.hpp"
#include "VLResult.hpp"
#include "VLUsbDeviceAgent.hpp"

#include <gtest/gtest.h>

namespace zorn::usb {
namespace {

using testing::FakeDeviceSource;

// Lets unique_ptr end the agent's life through its Destroy method rather than delete.
struct AgentDeleter {
    void operator()(I_VLUsbDeviceAgent* pAgent) const { pAgent->Destroy(); }
};

class AgentTest : public ::testing::Test {
protected:
    // The request asks for fixed SCSI vendor and product texts. The hardware-id fallback test
    // clears params itself.
    AgentTest() : m_pAgent(new C_VLMassStorageDeviceAgent(m_pSource)) {
        m_request.params.bScsiTextsSet = true;
        m_request.params.szScsiVendor = "HELIXON";
        m_request.params.szScsiProduct = "USB-MSDC_DISK_A";
    }

    // The returned pointer only serves as an identity to compare against, and it is never
    // dereferenced. OpenDevice hands out a reference that is released at once. A refused open
    // gives nullptr.
    const I_VLUsbDevice* DeviceAt(int32_t nIndex) {
        I_VLUsbDevice* pDevice = nullptr;
        if (m_pAgent->OpenDevice(nIndex, false, &pDevice) != kResultOk) {
            return nullptr;
        }
        pDevice->Release();
        return pDevice;
    }

    std::shared_ptr<FakeDeviceSource> m_pSource = std::make_shared<FakeDeviceSource>();
    std::unique_ptr<I_VLUsbDeviceAgent, AgentDeleter> m_pAgent;
    tagVLSearchRequest m_request;
};

TEST_F(AgentTest, ListsAcceptedEmulatorsInEnumerationOrder) {
    m_pSource->Attach("SN-B", "pathB");
    m_pSource->Attach("SN-A", "pathA");
    m_pSource->Attach("OTHER", "pathC", "USBSTOR\\DiskKINGSTONDataTraveler_3.0");
    // Without the signature the identifier rejects the disk, and a disk that fails to open is
    // never checked. Only SN-B and SN-A remain, in attach order.
    m_pSource->Attach("NOSIG", "pathD")->bSignature = false;
    m_pSource->Attach("CLOSED", "pathE")->bOpenFails = true;
    EXPECT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    ASSERT_EQ(m_pAgent->GetCount(), 2);
    EXPECT_STREQ(m_pAgent->GetDeviceInfo(0)->GetSerialNumber(), "SN-B");
    EXPECT_STREQ(m_pAgent->GetDeviceInfo(1)->GetSerialNumber(), "SN-A");
    EXPECT_STREQ(m_pAgent->GetDeviceInfo(1)->GetScsiVendor(), "HELIXON");
    // An index equal to the count is out of range and yields no info.
    EXPECT_EQ(m_pAgent->GetDeviceInfo(2), nullptr);
    // FindBySerial ignores case, so sn-a finds index 1, while an absent serial gives -1.
    EXPECT_EQ(m_pAgent->FindBySerial("sn-a"), 1);
    EXPECT_EQ(m_pAgent->FindBySerial("SN-C"), -1);
}

// Serials that are equal apart from case count as one emulator, so the second disk adds no entry.
TEST_F(AgentTest, SerialsDifferingInCaseAreOneEntry) {
    m_pSource->Attach("ABCDEF", "path1");
    m_pSource->Attach("abcdef", "path2");
    EXPECT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    EXPECT_EQ(m_pAgent->GetCount(), 1);
}

TEST_F(AgentTest, KnownEmulatorKeepsItsDeviceObjectAndAbsentOnesArePurged) {
    m_pSource->Attach("SN-A", "pathA");
    auto pDiskB = m_pSource->Attach("SN-B", "pathB");
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    const I_VLUsbDevice* pDeviceB = DeviceAt(1);

    // Removing A shifts B from index 1 to 0. The agent must reuse B's object rather than open a
    // new one.
    m_pSource->Detach("pathA");
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    ASSERT_EQ(m_pAgent->GetCount(), 1);
    EXPECT_EQ(DeviceAt(0), pDeviceB);
    EXPECT_EQ(pDiskB->nOpens, 1); // still open: not opened again
}

TEST_F(AgentTest, ClosedKnownEmulatorIsReopenedAndCheckedAgain) {
    auto pDisk = m_pSource->Attach("SN-A", "pathA");
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    I_VLUsbDevice* pDevice = nullptr;
    ASSERT_EQ(m_pAgent->OpenDevice(0, false, &pDevice), kResultOk);
    // Closing leaves the agent's entry in place with a closed device, so the next Enumerate
    // reopens it and runs the identifier again.
    pDevice->Close();
    pDevice->Release();

    pDisk->bSignature = false; // came back as something else
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    EXPECT_EQ(m_pAgent->GetCount(), 0);
}

TEST_F(AgentTest, ChangedRequestReleasesEveryDevice) {
    m_pSource->Attach("SN-A", "pathA");
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    const I_VLUsbDevice* pBefore = DeviceAt(0);
    // Holding this reference stops the new object from taking the old address, which would make
    // the inequality check below meaningless.
    I_VLUsbDevice* pHeld = nullptr;
    ASSERT_EQ(m_pAgent->OpenDevice(0, false, &pHeld), kResultOk); // keeps the old object alive

    // Space and '_' compare equal, so the same disk still matches. The request has changed,
    // though, so the agent rebuilds every entry with new objects.
    m_request.params.szScsiProduct = "USB-MSDC DISK A";
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    ASSERT_EQ(m_pAgent->GetCount(), 1);
    EXPECT_NE(DeviceAt(0), pBefore);
    EXPECT_EQ(pHeld, pBefore);
    pHeld->Release();
}

TEST_F(AgentTest, ListThatCannotStartReleasesAllAndAnswersNine) {
    m_pSource->Attach("SN-A", "pathA");
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    // A listing that cannot start makes Enumerate return kResultNoInterface and empties the list,
    // even though SN-A was found before.
    m_pSource->bBeginFails = true;
    EXPECT_EQ(m_pAgent->Enumerate(m_request), kResultNoInterface);
    EXPECT_EQ(m_pAgent->GetCount(), 0);
}

TEST_F(AgentTest, OpenDeviceReopensOnRequestAndRefusesBadIndexes) {
    auto pDisk = m_pSource->Attach("SN-A", "pathA");
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    I_VLUsbDevice* pDevice = nullptr;
    // A negative index or one past the count is refused, and the out-pointer is left untouched.
    EXPECT_EQ(m_pAgent->OpenDevice(1, true, &pDevice), kResultInvalidArgument);
    EXPECT_EQ(m_pAgent->OpenDevice(-1, true, &pDevice), kResultInvalidArgument);
    EXPECT_EQ(pDevice, nullptr);

    // Passing true reopens the device, so the disk counts a second open on top of the one made
    // during enumeration.
    ASSERT_EQ(m_pAgent->OpenDevice(0, true, &pDevice), kResultOk);
    EXPECT_EQ(pDisk->nOpens, 2);
    pDevice->Release();

    pDisk->bOpenFails = true;
    pDevice = nullptr;
    EXPECT_EQ(m_pAgent->OpenDevice(0, true, &pDevice), kResultOpenFailed);
    EXPECT_EQ(pDevice, nullptr);
}

TEST_F(AgentTest, WithoutRequestedTextsTheHardwareIdTextsAreStored) {
    m_pSource->Attach("SN-A", "pathA");
    // Clearing params turns bScsiTextsSet off. The stored vendor and product then come from the
    // disk's hardware id.
    m_request.params = {};
    ASSERT_EQ(m_pAgent->Enumerate(m_request), kResultOk);
    ASSERT_EQ(m_pAgent->GetCount(), 1);
    EXPECT_STREQ(m_pAgent->GetDeviceInfo(0)->GetScsiVendor(), "HELIXON");
    EXPECT_STREQ(m_pAgent->GetDeviceInfo(0)->GetScsiProduct(), "USB-MSDC_DISK_A");
}

} // namespace
} // namespace zorn::usb
