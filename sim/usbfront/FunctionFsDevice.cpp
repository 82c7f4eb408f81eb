/*
 * Sets up a mass-storage function through FunctionFS and serves it. Open writes the descriptor and
 * string blobs to ep0; only after that does FunctionFS create the bulk endpoint files, which Open
 * then opens. ServeControl blocks on ep0 on its own thread, answers the class requests and raises
 * the atomic reset flag, which the bulk-serving thread takes with TakeReset. Read and Write pass
 * bulk transfers straight through and turn OS failures into negative errno values. The destructor
 * closes every descriptor that was opened, including after a failed Open.
 */
#include "FunctionFsDevice.hpp"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace zorn::sim {

namespace {

constexpr uint8_t kRequestGetMaxLun = 0xFE;
constexpr uint8_t kRequestReset = 0xFF;
constexpr char kInterfaceName[] = "ZORN emulator";

// Collects a FunctionFS blob; multi-byte fields go in little-endian, through chained calls.
class Blob {
public:
    Blob& U8(uint8_t n) {
        m_bytes.push_back(n);
        return *this;
    }
    Blob& Le16(uint16_t w) { return U8(uint8_t(w)).U8(uint8_t(w >> 8)); }
    Blob& Le32(uint32_t dw) { return Le16(uint16_t(dw)).Le16(uint16_t(dw >> 16)); }
    // Appends the terminating NUL as well (strlen + 1), since each FunctionFS string ends with
    // one.
    Blob& Text(const char* sz) {
        m_bytes.insert(m_bytes.end(), sz, sz + std::strlen(sz) + 1);
        return *this;
    }
    // The interface and its two bulk endpoints at one speed.
    Blob& Interface(uint16_t wMaxPacket) {
        // Interface 0, alternate setting 0, two endpoints; class, subclass 0x06 and protocol 0x50,
        // then string index 1.
        U8(USB_DT_INTERFACE_SIZE).U8(USB_DT_INTERFACE).U8(0).U8(0).U8(2);
        U8(USB_CLASS_MASS_STORAGE).U8(0x06).U8(0x50).U8(1);
        // IN address 1 and OUT address 2, each bulk with interval 0. One call gives three
        // descriptors, matching the counts of 3 in Open.
        for (const uint8_t nAddress : {uint8_t(1 | USB_DIR_IN), uint8_t(2 | USB_DIR_OUT)}) {
            U8(USB_DT_ENDPOINT_SIZE).U8(USB_DT_ENDPOINT).U8(nAddress).U8(USB_ENDPOINT_XFER_BULK);
            Le16(wMaxPacket).U8(0);
        }
        return *this;
    }
    // Fills the length field at byte 4.
    std::vector<uint8_t> Finish() {
        // Open reserves bytes 4-7 with Le32(0), so at least 8 bytes are always there.
        const auto dwLength = uint32_t(m_bytes.size());
        for (int n = 0; n < 4; ++n) {
            m_bytes[4 + n] = uint8_t(dwLength >> (8 * n));
        }
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
};

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    // A single write: a short write counts as failure, with no retry.
    return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

} // namespace

FunctionFsDevice::~FunctionFsDevice() {
    for (const int fd : {m_epIn, m_epOut, m_ep0}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool FunctionFsDevice::Open(const std::string& szDir, std::string& szError) {
    // Magic, total length (from Finish), flags, then the full-speed and high-speed counts in flag
    // order. The 64-byte full-speed set comes first, then the 512-byte high-speed set.
    const std::vector<uint8_t> descriptors =
        Blob()
            .Le32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2)
            .Le32(0)
            .Le32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC)
            .Le32(3)
            .Le32(3)
            .Interface(64)
            .Interface(512)
            .Finish();
    // Magic, length, one string, one language (0x0409), then the interface name for string index
    // 1.
    const std::vector<uint8_t> strings = Blob()
                                             .Le32(FUNCTIONFS_STRINGS_MAGIC)
                                             .Le32(0)
                                             .Le32(1)
                                             .Le32(1)
                                             .Le16(0x0409)
                                             .Text(kInterfaceName)
                                             .Finish();
    m_ep0 = ::open((szDir + "/ep0").c_str(), O_RDWR);
    if (m_ep0 < 0 || !WriteAll(m_ep0, descriptors) || !WriteAll(m_ep0, strings)) {
        szError = "cannot set up FunctionFS in " + szDir + ": " + std::strerror(errno);
        return false;
    }
    // ep1 and ep2 follow the IN and OUT endpoint descriptors of Interface.
    m_epIn = ::open((szDir + "/ep1").c_str(), O_RDWR);
    m_epOut = ::open((szDir + "/ep2").c_str(), O_RDWR);
    if (m_epIn < 0 || m_epOut < 0) {
        szError = "cannot open the bulk endpoints in " + szDir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void FunctionFsDevice::ServeControl() {
    usb_functionfs_event events[4];
    for (;;) {
        // Reads up to four events at once; an interrupted read retries, while end-of-file or an
        // error ends the thread.
        const ssize_t nRead = ::read(m_ep0, events, sizeof events);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead <= 0) {
            return;
        }
        for (size_t n = 0; n < size_t(nRead) / sizeof events[0]; ++n) {
            const usb_functionfs_event& event = events[n];
            if (event.type == FUNCTIONFS_ENABLE || event.type == FUNCTIONFS_DISABLE) {
                // Serve sees this through TakeReset and raises the unit attention again.
                m_bReset = true;
                continue;
            }
            if (event.type != FUNCTIONFS_SETUP) {
                continue;
            }
            const usb_ctrlrequest& setup = event.u.setup;
            const bool bIn = (setup.bRequestType & USB_DIR_IN) != 0;
            const bool bClass = (setup.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS;
            uint8_t nZero = 0;
            // One byte of 0: only LUN 0, which matches ParseCbw refusing every other LUN.
            if (bClass && bIn && setup.bRequest == kRequestGetMaxLun) {
                (void)!::write(m_ep0, &nZero, 1); // one logical unit
            } else if (bClass && !bIn && setup.bRequest == kRequestReset) {
                m_bReset = true;
                (void)!::read(m_ep0, &nZero, 0); // acknowledges the status stage
            } else if (bIn) {
                (void)!::read(m_ep0, &nZero, 0); // I/O against the direction stalls
            } else {
                (void)!::write(m_ep0, &nZero, 0);
            }
        }
    }
}

// A read may also return 0 bytes; ReadExactly in main treats that as a broken pipe.
long FunctionFsDevice::Read(uint8_t* pBuffer, size_t nLength) {
    const ssize_t n = ::read(m_epOut, pBuffer, nLength);
    return n < 0 ? -errno : long(n);
}

long FunctionFsDevice::Write(const uint8_t* pBuffer, size_t nLength) {
    const ssize_t n = ::write(m_epIn, pBuffer, nLength);
    return n < 0 ? -errno : long(n);
}

// FunctionFS halts an endpoint on I/O against its direction.
void FunctionFsDevice::HaltIn() {
    // A zero-length read on the IN endpoint is I/O against its direction, so no byte is filled.
    uint8_t nByte = 0;
    (void)!::read(m_epIn, &nByte, 0);
}

void FunctionFsDevice::HaltOut() {
    // A zero-length write on the OUT endpoint.
    const uint8_t nByte = 0;
    (void)!::write(m_epOut, &nByte, 0);
}

} // namespace zorn::sim
