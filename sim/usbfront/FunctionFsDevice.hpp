#pragma once
// A mass-storage interface (class 8, SCSI transparent, Bulk-Only) served from user space through
// the kernel's FunctionFS: ep0 carries the control requests, ep1 is bulk IN, ep2 bulk OUT.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorn::sim {

class FunctionFsDevice {
public:
    FunctionFsDevice() = default;
    FunctionFsDevice(const FunctionFsDevice&) = delete;
    FunctionFsDevice& operator=(const FunctionFsDevice&) = delete;
    ~FunctionFsDevice();

    // Writes the descriptors to ep0 in the mounted FunctionFS folder and opens the bulk
    // endpoints. False with a message.
    bool Open(const std::string& szDir, std::string& szError);

    // Answers control requests (Get Max LUN, Bulk-Only Mass Storage Reset) until ep0 fails.
    // Runs on its own thread.
    void ServeControl();

    // True once after the host reset the interface or it was (re)enabled: the device state the
    // host knew is gone.
    bool TakeReset() { return m_bReset.exchange(false); }

    // Bulk transfers; a negative errno when the host went away or reset the pipe.
    long Read(uint8_t* pBuffer, size_t nLength);
    long Write(const uint8_t* pBuffer, size_t nLength);
    // Stall the bulk IN or OUT endpoint until the host clears it, as the end of a data phase the
    // host announced longer than the device moves.
    void HaltIn();
    void HaltOut();

private:
    int m_ep0 = -1;
    int m_epIn = -1;
    int m_epOut = -1;
    std::atomic<bool> m_bReset{true};
};

} // namespace zorn::sim
