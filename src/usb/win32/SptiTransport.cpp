/*
 * Sends SCSI commands on Windows through the storage pass-through ioctls. Open creates a
 * read-write handle through a Win32DeviceIo, which SystemDeviceIo binds to the real system calls
 * so tests can substitute their own, and wraps the handle in a channel that closes it when
 * destroyed. Execute uses the buffered ioctl, which copies header, sense and data in one block,
 * for transfers up to 16384 bytes, and the direct ioctl, which hands the driver the caller's
 * buffer, for larger ones. Both forms go through the same ioctl call and copy status, sense and
 * transferred length back.
 */
#include "SptiTransport.hpp"

#include "PassThroughLayout.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace zorn::usb {

namespace {

using spti::BufferedRequest;
using spti::DirectRequest;
using spti::ScsiPassThrough;

class SystemIo final : public Win32DeviceIo {
public:
    HANDLE Create(const char* szPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition,
                  DWORD dwFlags) override {
        return ::CreateFileA(szPath, dwAccess, dwShare, nullptr, dwDisposition, dwFlags, nullptr);
    }
    BOOL Control(HANDLE hDevice, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut,
                 DWORD dwOutSize, DWORD* pdwReturned) override {
        return ::DeviceIoControl(hDevice, dwCode, pIn, dwInSize, pOut, dwOutSize, pdwReturned,
                                 nullptr);
    }
    BOOL Close(HANDLE hDevice) override { return ::CloseHandle(hDevice); }
    DWORD LastError() override { return ::GetLastError(); }
};

void FillHeader(ScsiPassThrough& spt, const ScsiRequest& request) {
    // Length is the size of the header alone, not of the larger request it sits in.
    spt.Length = sizeof(ScsiPassThrough);
    spt.CdbLength = request.nBlockLength;
    spt.SenseInfoLength = spti::kSenseInfoLength;
    spt.DataIn = request.direction == DataDirection::In ? 1 : 0;
    spt.DataTransferLength = request.dwLength;
    spt.TimeOutValue = request.dwTimeoutSeconds;
    spt.SenseInfoOffset = spti::kSenseOffset;
    // Copies at most 16 command bytes, the size of the Cdb field.
    std::memcpy(spt.Cdb, request.pBlock, std::min<size_t>(request.nBlockLength, sizeof spt.Cdb));
}

void TakeAnswer(ScsiOutcome& outcome, const ScsiPassThrough& spt, const uint8_t* pSense,
                uint32_t dwLength) {
    outcome.nScsiStatus = spt.ScsiStatus;
    // The sense area is copied whole whether or not the driver filled it; the transferred count is
    // what the driver reports, limited to the requested length.
    std::memcpy(outcome.sense, pSense, sizeof outcome.sense);
    outcome.dwTransferred = std::min(spt.DataTransferLength, dwLength);
}

class SptiChannel final : public ScsiChannel {
public:
    SptiChannel(std::shared_ptr<Win32DeviceIo> pIo, HANDLE hDevice)
        : m_pIo(std::move(pIo)), m_hDevice(hDevice) {}
    ~SptiChannel() override { m_pIo->Close(m_hDevice); }

    ScsiOutcome Execute(const ScsiRequest& request) override {
        // A request of exactly 16384 bytes still fits the buffered form.
        return request.dwLength > spti::kBufferedDataCapacity ? Direct(request) : Buffered(request);
    }

private:
    ScsiOutcome Buffered(const ScsiRequest& request) {
        BufferedRequest buffer{}; // on the stack: concurrent requests stay apart
        FillHeader(buffer.spt, request);
        // In the buffered form, DataBuffer is the data's offset from the start of the request (80
        // bytes on a 32-bit build), not an address.
        buffer.spt.DataBuffer = spti::kBufferedHeaderSize;
        const bool bIn = request.direction == DataDirection::In;
        if (!bIn && request.dwLength != 0) {
            std::memcpy(buffer.data, request.pBuffer, request.dwLength);
        }
        // The driver writes back header, sense and data, so the output size always covers the
        // data; e.g. a 512-byte read has an output size of 592 on a 32-bit build.
        const DWORD dwOutSize = request.dwLength + spti::kBufferedHeaderSize;
        // A read sends only the header, while a write also sends the sense area and its data.
        const DWORD dwInSize = bIn ? sizeof(ScsiPassThrough) : dwOutSize;
        ScsiOutcome outcome = Call(spti::kIoctlScsiPassThrough, &buffer, dwInSize, dwOutSize);
        TakeAnswer(outcome, buffer.spt, buffer.sense, request.dwLength);
        // Data is copied out only on good status with a nonzero count, so a failed read leaves the
        // caller's buffer untouched.
        if (bIn && outcome.bCompleted && outcome.nScsiStatus == 0 && outcome.dwTransferred != 0) {
            std::memcpy(request.pBuffer, buffer.data, outcome.dwTransferred);
        }
        return outcome;
    }

    ScsiOutcome Direct(const ScsiRequest& request) {
        DirectRequest direct{};
        FillHeader(direct.spt, request);
        direct.spt.PathId = 0xFF;
        direct.spt.TargetId = 0xFF;
        direct.spt.Lun = 0xFF;
        // The direct form passes the caller's buffer address, so that buffer must stay valid until
        // the call returns.
        direct.spt.DataBuffer = reinterpret_cast<uintptr_t>(request.pBuffer);
        ScsiOutcome outcome =
            Call(spti::kIoctlScsiPassThroughDirect, &direct, sizeof direct, sizeof direct);
        // Any read data already sits in the caller's buffer, so only status, sense and length are
        // taken.
        TakeAnswer(outcome, direct.spt, direct.sense, request.dwLength);
        return outcome;
    }

    ScsiOutcome Call(DWORD dwCode, void* pRequest, DWORD dwInSize, DWORD dwOutSize) {
        ScsiOutcome outcome;
        DWORD dwReturned = 0;
        // The same structure serves as input and output, so the driver's answer lands back in the
        // request.
        outcome.bCompleted = m_pIo->Control(m_hDevice, dwCode, pRequest, dwInSize, pRequest,
                                            dwOutSize, &dwReturned) != FALSE;
        if (!outcome.bCompleted) {
            // Only a failed ioctl sets dwOsError; a completed call with a bad SCSI status leaves
            // it alone, and that status shows only in nScsiStatus.
            outcome.dwOsError = m_pIo->LastError();
        }
        return outcome;
    }

    std::shared_ptr<Win32DeviceIo> m_pIo;
    HANDLE m_hDevice;
};

} // namespace

std::shared_ptr<Win32DeviceIo> SystemDeviceIo() {
    // Built once, thread-safely, and the same object is returned on every call.
    static const std::shared_ptr<Win32DeviceIo> io = std::make_shared<SystemIo>();
    return io;
}

std::unique_ptr<ScsiChannel> SptiBackend::Open(const std::string& szPath, uint32_t& dwOsError) {
    // Both read and write access are requested, and both share modes are given so other open
    // handles to the device do not block this one.
    HANDLE hDevice = m_pIo->Create(szPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (hDevice == INVALID_HANDLE_VALUE) {
        dwOsError = m_pIo->LastError();
        return nullptr;
    }
    return std::make_unique<SptiChannel>(m_pIo, hDevice);
}

std::string TransportErrorText(uint32_t dwOsError) {
    // Only the numeric code is given; no system message lookup is done.
    return "Windows error " + std::to_string(dwOsError);
}

} // namespace zorn::usb
