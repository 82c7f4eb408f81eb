#pragma once
// The Windows SCSI pass-through requests in their 32-bit layout, as the storage port driver
// reads them. Only fixed-width fields, so the layout is the same wherever this compiles; the
// direct form's buffer address only fits on a 32-bit build, which is all the driver ships as.

#include <cstddef>
#include <cstdint>

namespace zorn::usb::spti {

constexpr uint32_t kIoctlScsiPassThrough = 0x4D004;
constexpr uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
constexpr uint32_t kBufferedDataCapacity = 16384;
constexpr uint8_t kSenseInfoLength = 24;

struct ScsiPassThrough32 {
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
    uint32_t DataBuffer; // offset of the data (buffered form) or its address (direct form)
    uint32_t SenseInfoOffset;
    uint8_t Cdb[16];
};

// IOCTL_SCSI_PASS_THROUGH: header, sense and data in one buffer.
struct BufferedRequest {
    ScsiPassThrough32 spt;
    uint32_t dwFiller;
    uint8_t sense[32];
    uint8_t data[kBufferedDataCapacity];
};

// IOCTL_SCSI_PASS_THROUGH_DIRECT: the data stays in the caller's buffer.
struct DirectRequest {
    ScsiPassThrough32 spt;
    uint32_t dwFiller;
    uint8_t sense[64];
};

static_assert(sizeof(ScsiPassThrough32) == 44);
static_assert(offsetof(ScsiPassThrough32, ScsiStatus) == 2);
static_assert(offsetof(ScsiPassThrough32, CdbLength) == 6);
static_assert(offsetof(ScsiPassThrough32, SenseInfoLength) == 7);
static_assert(offsetof(ScsiPassThrough32, DataIn) == 8);
static_assert(offsetof(ScsiPassThrough32, DataTransferLength) == 12);
static_assert(offsetof(ScsiPassThrough32, TimeOutValue) == 16);
static_assert(offsetof(ScsiPassThrough32, DataBuffer) == 20);
static_assert(offsetof(ScsiPassThrough32, SenseInfoOffset) == 24);
static_assert(offsetof(ScsiPassThrough32, Cdb) == 28);
static_assert(offsetof(BufferedRequest, sense) == 48);
static_assert(offsetof(BufferedRequest, data) == 80);
static_assert(sizeof(BufferedRequest) == 16464);
static_assert(offsetof(DirectRequest, sense) == 48);
static_assert(sizeof(DirectRequest) == 112);

constexpr uint32_t kBufferedHeaderSize = offsetof(BufferedRequest, data); // 80
constexpr uint32_t kSenseOffset = offsetof(BufferedRequest, sense);       // 48

} // namespace zorn::usb::spti
