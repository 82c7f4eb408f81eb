#pragma once
// SCSI pass-through on Windows: requests up to 16384 data bytes go in the buffered form (data
// copied through the request buffer), longer ones in the direct form. The OS calls sit behind
// Win32DeviceIo so tests can check the exact request bytes and sizes.

#include "ScsiTransport.hpp"

#include <windows.h>

#include <memory>

namespace zorn::usb {

class Win32DeviceIo {
public:
    virtual ~Win32DeviceIo() = default;
    virtual HANDLE Create(const char* szPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition,
                          DWORD dwFlags) = 0;
    virtual BOOL Control(HANDLE hDevice, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut,
                         DWORD dwOutSize, DWORD* pdwReturned) = 0;
    virtual BOOL Close(HANDLE hDevice) = 0;
    virtual DWORD LastError() = 0;
};

// The real system calls.
std::shared_ptr<Win32DeviceIo> SystemDeviceIo();

class SptiBackend final : public ScsiBackend {
public:
    explicit SptiBackend(std::shared_ptr<Win32DeviceIo> pIo) : m_pIo(std::move(pIo)) {}
    std::unique_ptr<ScsiChannel> Open(const std::string& szPath, uint32_t& dwOsError) override;

private:
    std::shared_ptr<Win32DeviceIo> m_pIo;
};

} // namespace zorn::usb
