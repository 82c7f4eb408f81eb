/*
 * Defines the read-only interface that consumers see for a discovered disk, and the concrete
 * record that enumerators fill through public fields and cutting setters. The text getters hand
 * out c_str pointers into the record's own strings, so those pointers stay valid only while the
 * record lives and the string is not reassigned.
 */
#pragma once
// The record describing one emulator disk found by discovery. Each device object keeps its own
// copy. Texts are cut to the capacities the record has always had.

#include <cstdint>
#include <string>

namespace zorn::usb {

// Marks a VID, PID, hub or port that could not be read; GetThirdId returns it unconditionally.
constexpr uint16_t kUnknownId = 0xFFFF;

class I_VLUsbDeviceInfo {
public:
    virtual const char* GetSerialNumber() const = 0;
    virtual const char* GetPortName() const = 0;
    virtual uint16_t GetVid() const = 0;
    virtual uint16_t GetPid() const = 0;
    virtual const char* GetScsiVendor() const = 0;
    virtual const char* GetScsiProduct() const = 0;
    virtual int32_t GetRequestKind() const = 0;
    virtual uint32_t GetRequestValue(int nIndex) const = 0; // 0..3
    virtual uint16_t GetHub() const = 0;
    virtual uint16_t GetPort() const = 0;
    virtual uint16_t GetThirdId() const = 0;
    virtual ~I_VLUsbDeviceInfo() = default;
};

class C_VLUsbDeviceInfo final : public I_VLUsbDeviceInfo {
public:
    // Capacities count the characters kept: Cut keeps at most this many, so a 300-character serial
    // passed to SetSerialNumber is stored as its first 255.
    static constexpr size_t kSerialCapacity = 255;
    static constexpr size_t kPortNameCapacity = 63;
    static constexpr size_t kScsiTextCapacity = 31;
    static constexpr size_t kPathCapacity = 255;
    static constexpr size_t kHardwareIdCapacity = 511;
    static constexpr size_t kDriverKeyCapacity = 255;

    uint16_t wVid = kUnknownId;
    uint16_t wPid = kUnknownId;
    std::string szSerialNumber;
    std::string szPortName;
    std::string szScsiVendor;
    std::string szScsiProduct;
    std::string szDevicePath;
    std::string szHardwareId;
    std::string szDriverKey;
    // NewInfo overwrites this with the request's kind; 1 remains only in records built without it.
    int32_t nRequestKind = 1;
    // NewInfo puts the request type in slot 0 and the request's two parameter values in slots 1
    // and 2; slot 3 keeps its zero.
    uint32_t dwRequestValues[4] = {};
    uint16_t wHub = kUnknownId;
    uint16_t wPort = kUnknownId;
    uint32_t dwBaudRate = 115200; // serial-port settings, unused by disks
    uint8_t nDataBits = 8;

    // Stores the texts cut to their capacities.
    void SetSerialNumber(const std::string& text) { szSerialNumber = Cut(text, kSerialCapacity); }
    void SetScsiTexts(const std::string& vendor, const std::string& product);
    void SetDevicePath(const std::string& text) { szDevicePath = Cut(text, kPathCapacity); }
    void SetHardwareId(const std::string& text) { szHardwareId = Cut(text, kHardwareIdCapacity); }
    void SetDriverKey(const std::string& text) { szDriverKey = Cut(text, kDriverKeyCapacity); }

    const char* GetSerialNumber() const override { return szSerialNumber.c_str(); }
    const char* GetPortName() const override { return szPortName.c_str(); }
    uint16_t GetVid() const override { return wVid; }
    uint16_t GetPid() const override { return wPid; }
    const char* GetScsiVendor() const override { return szScsiVendor.c_str(); }
    const char* GetScsiProduct() const override { return szScsiProduct.c_str(); }
    int32_t GetRequestKind() const override { return nRequestKind; }
    uint32_t GetRequestValue(int nIndex) const override;
    uint16_t GetHub() const override { return wHub; }
    uint16_t GetPort() const override { return wPort; }
    // Disks carry no third id, so a fixed kUnknownId is returned rather than a stored field.
    uint16_t GetThirdId() const override { return kUnknownId; }

    // A start of 0 never throws, and text shorter than the capacity comes back whole, e.g. "ABC"
    // with capacity 31 stays "ABC".
    static std::string Cut(const std::string& text, size_t nCapacity) {
        return text.substr(0, nCapacity);
    }
};

} // namespace zorn::usb
