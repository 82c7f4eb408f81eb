#pragma once
// The Windows SCSI pass-through requests as the storage port driver reads them. The driver
// ships as a 32-bit DLL, whose layout is pinned down below; the buffer field is pointer-sized,
// as in the system's own declaration, so a 64-bit build (used to run tests) gets its native
// layout.

#include <cstddef>
#include <cstdint>

namespace zorn::usb::spti {

constexpr uint32_t kIoctlScsiPassThrough = 0x4D004;
constexpr uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
constexpr uint32_t kBufferedDataCapacity = 16384;
constexpr uint8_t kSenseInfoLength = 24;

struct ScsiPassThrough {
    uint16_t Length;
    uint8_t ScsiStatus;
    uint8_t PathId;
    uint8_t TargetId;
    uint8_t Lun;
    uint8_t CdbLength;
    uint8_t SenseInfoLength;
    uint8_t DataIn;
    uint8_t reserved[3];
    uint32_t DataTransferLength;
    uint32_t TimeOutValue;
    uintptr_t DataBuffer; // offset of the data (buffered form) or its address (direct form)
    uint32_t SenseInfoOffset;
    uint8_t Cdb[16];
};

// IOCTL_SCSI_PASS_THROUGH: header, sense and data in one buffer.
struct BufferedRequest {
    ScsiPassThrough spt;
    uint32_t dwFiller;
    uint8_t sense[32];
    uint8_t data[kBufferedDataCapacity];
};

// IOCTL_SCSI_PASS_THROUGH_DIRECT: the data stays in the caller's buffer.
struct DirectRequest {
    ScsiPassThrough spt;
    uint32_t dwFiller;
    uint8_t sense[64];
};

constexpr uint32_t kBufferedHeaderSize = offsetof(BufferedRequest, data);
constexpr uint32_t kSenseOffset = offsetof(BufferedRequest, sense);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ScsiPassThrough) == 44);
static_assert(offsetof(ScsiPassThrough, ScsiStatus) == 2);
static_assert(offsetof(ScsiPassThrough, CdbLength) == 6);
static_assert(offsetof(ScsiPassThrough, SenseInfoLength) == 7);
static_assert(offsetof(ScsiPassThrough, DataIn) == 8);
static_assert(offsetof(ScsiPassThrough, DataTransferLength) == 12);
static_assert(offsetof(ScsiPassThrough, TimeOutValue) == 16);
static_assert(offsetof(ScsiPassThrough, DataBuffer) == 20);
static_assert(offsetof(ScsiPassThrough, SenseInfoOffset) == 24);
static_assert(offsetof(ScsiPassThrough, Cdb) == 28);
static_assert(offsetof(BufferedRequest, sense) == 48);
static_assert(offsetof(BufferedRequest, data) == 80);
static_assert(sizeof(BufferedRequest) == 16464);
static_assert(offsetof(DirectRequest, sense) == 48);
static_assert(sizeof(DirectRequest) == 112);
static_assert(kBufferedHeaderSize == 80 && kSenseOffset == 48);
#endif

} // namespace zorn::usb::spti
