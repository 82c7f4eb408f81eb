#pragma once
// The device interfaces: reference-counted objects reached through QueryInterface ids, so the
// agent and the device manager never depend on the concrete device class.

#include "VLUsbDeviceInfo.hpp"

#include <cstdint>

namespace zorn::usb {

// QueryInterface ids.
constexpr uint32_t kIdUsbDevice = 0;
constexpr uint32_t kIdMassStorageDevice = 1;
constexpr uint32_t kIdUartDevice = 4;
constexpr uint32_t kIdInternal = 0xFFFF;

class I_VLUsbDevice {
public:
    virtual uint32_t AddRef() = 0;
    // At zero the object deletes itself.
    virtual uint32_t Release() = 0;
    // 0 and the interface in *ppOut, or E_FAIL with *ppOut untouched. Adds no reference.
    virtual int32_t QueryInterface(uint32_t dwId, void** ppOut) = 0;
    // 0, or 3 when the path cannot be opened.
    virtual int32_t Open() = 0;
    virtual int32_t Close() = 0;
    virtual const C_VLUsbDeviceInfo* GetDeviceInfo() const = 0;
    // The transfer log stays off in this system (mode 0); the setting is only kept.
    virtual void SetLogMode(int32_t nMode, const char* szFolder) = 0;

protected:
    virtual ~I_VLUsbDevice() = default;
};

class I_VLMassStorageDevice : public I_VLUsbDevice {
public:
    // Command with a data-in phase; see ReadDataEx.
    virtual int32_t ReadData(const uint8_t* pBlock, uint8_t nBlockLength, uint8_t* pBuffer,
                             uint32_t dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries) = 0;
    // Command with a data-out phase.
    virtual int32_t WriteData(const uint8_t* pBlock, uint8_t nBlockLength, uint8_t* pBuffer,
                              uint32_t dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries) = 0;
    // Data-in command; on success `dwLength` becomes the byte count the device delivered.
    virtual int32_t ReadDataEx(const uint8_t* pBlock, uint8_t nBlockLength, uint8_t* pBuffer,
                               uint32_t& dwLength, uint32_t dwTimeoutSeconds, uint16_t wTries) = 0;
    virtual uint32_t GetLastOsError() const = 0;
    // (sense key & 0x0F) << 16 | ASC << 8 | ASCQ of the last transfer with a SCSI status.
    virtual uint32_t GetLastSense() const = 0;
};

// Serial-port emulators; disks never offer it.
class I_VLUartDevice : public I_VLUsbDevice {};

// The agent's view of a device it owns.
class I_VLUsbDeviceInternal {
public:
    virtual I_VLUsbDevice* GetOuter() = 0;
    virtual int32_t Open() = 0;
    virtual bool IsOpen() const = 0;
    // Records the SCSI vendor and product texts the identifier read from the hardware id.
    virtual void SetScsiTexts(const std::string& vendor, const std::string& product) = 0;

protected:
    virtual ~I_VLUsbDeviceInternal() = default;
};

} // namespace zorn::usb
