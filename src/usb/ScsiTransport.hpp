#pragma once
// The transport seam: one SCSI request (command block plus data phase) carried to one opened
// device. Backends exist for Windows SCSI pass-through, Linux SCSI generic and the virtual
// emulator. A backend makes one attempt per Execute; tries, result codes and sense packing are
// the device object's business, so they stay identical for every backend.

#include <cstdint>
#include <memory>
#include <string>

namespace zorn::usb {

enum class DataDirection : uint8_t { Out = 0, In = 1 };

struct ScsiRequest {
    const uint8_t* pBlock = nullptr;
    uint8_t nBlockLength = 0;
    DataDirection direction = DataDirection::In;
    uint8_t* pBuffer = nullptr; // data to send (Out) or room for the reply (In)
    uint32_t dwLength = 0;      // data-phase length in bytes, may be 0
    uint32_t dwTimeoutSeconds = 0;
};

constexpr size_t kSenseBufferLength = 24;

struct ScsiOutcome {
    bool bCompleted = false;    // the OS carried the request out, whatever the SCSI status
    uint32_t dwOsError = 0;     // reason when not completed
    uint8_t nScsiStatus = 0;    // as the OS left it; non-zero outranks a failed call
    uint32_t dwTransferred = 0; // bytes moved by the data phase
    uint8_t sense[kSenseBufferLength] = {};
};

// One opened device. Execute may be called from two threads at once (a stop request while a
// run polls); the OS orders the two requests.
class ScsiChannel {
public:
    virtual ~ScsiChannel() = default;
    virtual ScsiOutcome Execute(const ScsiRequest& request) = 0;
};

// Opens device paths.
class ScsiBackend {
public:
    virtual ~ScsiBackend() = default;
    // Returns the channel, or nullptr with the OS error in `dwOsError`.
    virtual std::unique_ptr<ScsiChannel> Open(const std::string& szPath, uint32_t& dwOsError) = 0;
    // Why the last device this backend was not allowed to open was refused, for the user;
    // empty when none was.
    virtual std::string AccessProblem() const { return {}; }
};

// What an OS error of a failed transfer means, for the user.
std::string TransportErrorText(uint32_t dwOsError);

} // namespace zorn::usb
