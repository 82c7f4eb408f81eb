/*
 * Runs the mass-storage device over the Windows pass-through backend with a fake Win32 I/O layer,
 * then checks the control-call bytes meant for the storage driver. Up to 16384 bytes, the buffered
 * form puts header, sense and data in one buffer, with data at kBufferedHeaderSize. Above that,
 * the direct form points the header at the caller's buffer. The fake answers each call by writing
 * status, transfer length and fixed sense bytes, plus 0xC3 filler for buffered reads, into the
 * output buffer. Tests can then see what the backend copies back.
 */
#include "SptiTransport.hpp"
#include "PassThroughLayout.hpp"
#include "VLMassStorageDevice.hpp"
#include "VLRef.hpp"
#include "VLResult.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zorn::usb {
namespace {

// The input bytes are copied at call time so later checks see exactly what the driver was handed.
struct IoCall {
    DWORD dwCode;
    DWORD dwInSize;
    DWORD dwOutSize;
    std::vector<uint8_t> request; // the input bytes as handed to the driver
};

// Stands in for the storage driver: records each control call and answers it by writing into
// the output buffer as the driver would.
class FakeIo final : public Win32DeviceIo {
public:
    // Records the path and the four flags so the open mode can be checked. A fixed non-invalid
    // handle stands for success.
    HANDLE Create(const char* szPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition,
                  DWORD dwFlags) override {
        szOpened = szPath;
        openFlags = {dwAccess, dwShare, dwDisposition, dwFlags};
        return bOpenFails ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(0x1234);
    }
    // Treats pOut as a pass-through header for either control code, so the direct form also gets
    // status and length back.
    BOOL Control(HANDLE, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut, DWORD dwOutSize,
                 DWORD* pdwReturned) override {
        const auto* pBytes = static_cast<const uint8_t*>(pIn);
        calls.push_back({dwCode, dwInSize, dwOutSize, {pBytes, pBytes + dwInSize}});
        if (bFail) {
            return FALSE;
        }
        auto* pSpt = static_cast<spti::ScsiPassThrough*>(pOut);
        pSpt->ScsiStatus = nStatus;
        pSpt->DataTransferLength = dwTransferred;
        auto* pOutBytes = static_cast<uint8_t*>(pOut);
        // These pack to 0x05<<16 | 0x24<<8 | 0x01 = 0x052401 in the check-condition test.
        pOutBytes[spti::kSenseOffset + 2] = 0x05;
        pOutBytes[spti::kSenseOffset + 12] = 0x24;
        pOutBytes[spti::kSenseOffset + 13] = 0x01;
        // Only a buffered read carries its data inside the request buffer, and only
        // DataTransferLength bytes are filled.
        if (dwCode == spti::kIoctlScsiPassThrough && pSpt->DataIn) {
            std::memset(pOutBytes + spti::kBufferedHeaderSize, 0xC3, pSpt->DataTransferLength);
        }
        *pdwReturned = dwOutSize;
        return TRUE;
    }
    BOOL Close(HANDLE) override {
        ++nCloses;
        return TRUE;
    }
    // A fixed value lets the retry test see which OS error was kept.
    DWORD LastError() override { return 1117; }

    std::string szOpened;
    std::vector<DWORD> openFlags;
    std::vector<IoCall> calls;
    bool bOpenFails = false;
    bool bFail = false;
    uint8_t nStatus = 0;
    DWORD dwTransferred = 0;
    int nCloses = 0;
};

constexpr uint8_t kBlock[16] = {0xFD, 0x28, 0, 0, 0x10, 0, 5, 0x40, 0, 0, 0, 0, 0, 0, 'H', 'X'};

// Both forms begin with the same header, so this serves for either recorded request.
spti::ScsiPassThrough Header(const std::vector<uint8_t>& request) {
    spti::ScsiPassThrough header{};
    std::memcpy(&header, request.data(), sizeof header);
    return header;
}

// On the shipped 32-bit build the layout constants are the documented ones.
constexpr uint32_t kHeaderSize = sizeof(spti::ScsiPassThrough);
constexpr uint32_t kDataOffset = spti::kBufferedHeaderSize;
// The direct form sends only its own struct, in and out, with nothing appended.
constexpr uint32_t kDirectSize = sizeof(spti::DirectRequest);

class SptiTest : public ::testing::Test {
protected:
    SptiTest() {
        C_VLUsbDeviceInfo info;
        // Open passes this path to Create unchanged.
        info.SetDevicePath("\\\\?\\usbstor#disk&rev_1.00#0123456789abcdef&0#{guid}");
        m_device = VLRef<C_VLMassStorageDevice>::Adopt(
            new C_VLMassStorageDevice(info, std::make_shared<SptiBackend>(m_pIo)));
    }

    std::shared_ptr<FakeIo> m_pIo = std::make_shared<FakeIo>();
    VLRef<C_VLMassStorageDevice> m_device;
};

TEST_F(SptiTest, OpensThePathForSharedReadAndWrite) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    EXPECT_EQ(m_pIo->szOpened, m_device->GetDeviceInfo()->szDevicePath);
    EXPECT_EQ(m_pIo->openFlags,
              (std::vector<DWORD>{GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  OPEN_EXISTING, 0}));
    EXPECT_EQ(m_device->Open(), kResultOk); // reopening closes the old handle first
    EXPECT_EQ(m_pIo->nCloses, 1);
    m_pIo->bOpenFails = true;
    // A failed reopen still closes the previous handle first, which gives the second close.
    EXPECT_EQ(m_device->Open(), kResultOpenFailed);
    EXPECT_EQ(m_pIo->nCloses, 2);
}

TEST_F(SptiTest, BufferedDataInOfExactly16384Bytes) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    // 16384 is the largest size kept in the buffered form. The fake reports 16000 transferred, so
    // only 16000 bytes are copied back and dwLength shrinks to match.
    std::vector<uint8_t> buffer(16384, 0);
    m_pIo->dwTransferred = 16000;
    uint32_t dwLength = 16384;
    ASSERT_EQ(m_device->ReadDataEx(kBlock, 16, buffer.data(), dwLength, 2, 3), kResultOk);
    ASSERT_EQ(m_pIo->calls.size(), 1u);
    const IoCall& call = m_pIo->calls[0];
    EXPECT_EQ(call.dwCode, 0x4D004u);
    EXPECT_EQ(call.dwInSize, kHeaderSize);
    // A read sends only the header in, but the output spans the data area too: 16384 +
    // kDataOffset.
    EXPECT_EQ(call.dwOutSize, 16384u + kDataOffset);
    const spti::ScsiPassThrough header = Header(call.request);
    EXPECT_EQ(header.Length, kHeaderSize);
    EXPECT_EQ(header.PathId, 0);
    EXPECT_EQ(header.TargetId, 0);
    EXPECT_EQ(header.Lun, 0);
    EXPECT_EQ(header.CdbLength, 16);
    EXPECT_EQ(header.SenseInfoLength, 24);
    EXPECT_EQ(header.DataIn, 1);
    EXPECT_EQ(header.DataTransferLength, 16384u);
    EXPECT_EQ(header.TimeOutValue, 2u);
    EXPECT_EQ(header.DataBuffer, kDataOffset);
    EXPECT_EQ(header.SenseInfoOffset, spti::kSenseOffset);
    EXPECT_EQ(0, std::memcmp(header.Cdb, kBlock, 16));
    EXPECT_EQ(dwLength, 16000u);
    EXPECT_EQ(buffer[15999], 0xC3); // copied out of the request buffer
    EXPECT_EQ(buffer[16000], 0x00);
}

TEST_F(SptiTest, BufferedDataOutCopiesTheDataBehindTheHeader) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    std::vector<uint8_t> data(512, 0xFF);
    data[0] = 0x42;
    ASSERT_EQ(m_device->WriteData(kBlock, 16, data.data(), 512, 2, 3), kResultOk);
    const IoCall& call = m_pIo->calls.at(0);
    EXPECT_EQ(call.dwCode, 0x4D004u);
    // The write data is appended behind the header, so input and output both take 512 +
    // kDataOffset.
    EXPECT_EQ(call.dwInSize, 512u + kDataOffset);
    EXPECT_EQ(call.dwOutSize, 512u + kDataOffset);
    EXPECT_EQ(Header(call.request).DataIn, 0);
    EXPECT_EQ(call.request[kDataOffset], 0x42);
    EXPECT_EQ(call.request[kDataOffset + 511], 0xFF);
}

TEST_F(SptiTest, DirectFormAbove16384Bytes) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    std::vector<uint8_t> buffer(16385, 0);
    // One byte over the limit switches to the direct form, where DataBuffer holds the caller's
    // address instead of an offset.
    m_pIo->dwTransferred = 16385;
    ASSERT_EQ(m_device->ReadData(kBlock, 16, buffer.data(), 16385, 2, 3), kResultOk);
    const IoCall& call = m_pIo->calls.at(0);
    EXPECT_EQ(call.dwCode, 0x4D014u);
    EXPECT_EQ(call.dwInSize, kDirectSize);
    EXPECT_EQ(call.dwOutSize, kDirectSize);
    const spti::ScsiPassThrough header = Header(call.request);
    // The direct form fills these address bytes with 0xFF, where the buffered form sends 0.
    EXPECT_EQ(header.PathId, 0xFF);
    EXPECT_EQ(header.TargetId, 0xFF);
    EXPECT_EQ(header.Lun, 0xFF);
    EXPECT_EQ(header.DataIn, 1);
    EXPECT_EQ(header.DataTransferLength, 16385u);
    EXPECT_EQ(header.DataBuffer, reinterpret_cast<uintptr_t>(buffer.data()));
    EXPECT_EQ(header.SenseInfoOffset, spti::kSenseOffset);
}

TEST_F(SptiTest, CheckConditionReadsTheSenseFromTheRequest) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    m_pIo->nStatus = 2;
    uint8_t reply[2] = {0x77, 0x77};
    // Status 2 is not retried, and the reply buffer keeps its old bytes.
    EXPECT_EQ(m_device->ReadData(kBlock, 16, reply, 2, 10, 3), kResultScsiStatus);
    EXPECT_EQ(m_pIo->calls.size(), 1u);
    EXPECT_EQ(m_device->GetLastSense(), 0x052401u);
    EXPECT_EQ(reply[0], 0x77); // nothing copied for a failed command
}

TEST_F(SptiTest, FailingControlCallIsRetriedAndKeepsTheOsError) {
    ASSERT_EQ(m_device->Open(), kResultOk);
    m_pIo->bFail = true;
    // A null buffer with zero length is accepted. Each failing control call is retried up to the
    // three tries, and the fake's LastError value becomes the kept OS error.
    EXPECT_EQ(m_device->WriteData(kBlock, 16, nullptr, 0, 10, 3), kResultOsFailure);
    EXPECT_EQ(m_pIo->calls.size(), 3u);
    EXPECT_EQ(m_device->GetLastOsError(), 1117u);
}

} // namespace
} // namespace zorn::usb
