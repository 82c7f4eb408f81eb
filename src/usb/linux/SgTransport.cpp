/*
 * Carries SCSI commands to Linux sg nodes through sg3_utils' pass-through library and turns each
 * result into one outcome record. SgBackend::Open opens a node read-write and wraps the descriptor
 * in a channel that closes it on destruction. Each Execute builds, runs and frees its own
 * pass-through object. Permission failures on open are remembered under a mutex so AccessProblem
 * can later explain them to the user.
 */
#include "SgTransport.hpp"

#include <scsi/sg_pt.h>

#include <cerrno>
#include <cstring>

namespace zorn::usb {

namespace {

class SgChannel final : public ScsiChannel {
public:
    explicit SgChannel(int fd) : m_fd(fd) {}
    ~SgChannel() override { scsi_pt_close_device(m_fd); }

    // A pass-through object per request keeps concurrent requests on the handle independent.
    ScsiOutcome Execute(const ScsiRequest& request) override {
        ScsiOutcome outcome;
        sg_pt_base* pObject = construct_scsi_pt_obj();
        // If the pass-through object cannot be allocated, ENOMEM is reported and no command is
        // sent.
        if (!pObject) {
            outcome.dwOsError = ENOMEM;
            return outcome;
        }
        set_scsi_pt_cdb(pObject, request.pBlock, request.nBlockLength);
        set_scsi_pt_sense(pObject, outcome.sense, sizeof outcome.sense);
        // A zero length sets no data phase, so commands without data need no buffer.
        if (request.dwLength != 0) {
            if (request.direction == DataDirection::In) {
                set_scsi_pt_data_in(pObject, request.pBuffer, static_cast<int>(request.dwLength));
            } else {
                set_scsi_pt_data_out(pObject, request.pBuffer, static_cast<int>(request.dwLength));
            }
        }
        // A negative return is a negated errno, so -nDone gives the positive code; the timeout is
        // passed in seconds as the request holds it.
        const int nDone = do_scsi_pt(pObject, m_fd, static_cast<int>(request.dwTimeoutSeconds), 0);
        // Read unconditionally, but consulted only when do_scsi_pt returned 0.
        const int nCategory = get_scsi_pt_result_category(pObject);
        if (nDone < 0) {
            outcome.dwOsError = static_cast<uint32_t>(-nDone);
        } else if (nDone == SCSI_PT_DO_TIMEOUT) {
            outcome.dwOsError = ETIMEDOUT;
        } else if (nDone != 0) {
            outcome.dwOsError = EINVAL;
        } else if (nCategory == SCSI_PT_RESULT_OS_ERR) {
            outcome.dwOsError = static_cast<uint32_t>(get_scsi_pt_os_err(pObject));
        } else if (nCategory == SCSI_PT_RESULT_TRANSPORT_ERR) {
            outcome.dwOsError = EIO; // host adapter or driver failure: worth another try
        } else {
            outcome.bCompleted = true;
            outcome.nScsiStatus = static_cast<uint8_t>(get_scsi_pt_status_response(pObject));
            // The residual is what the device did not move: asking for 512 with residual 12 gives
            // 500; a negative residual counts as 0, and one above the length gives 0 transferred.
            const int nResidual = get_scsi_pt_resid(pObject);
            outcome.dwTransferred =
                request.dwLength -
                std::min<uint32_t>(request.dwLength, nResidual > 0 ? nResidual : 0);
        }
        // Reached on every path after construction, so the object is freed after errors as well.
        destruct_scsi_pt_obj(pObject);
        return outcome;
    }

private:
    int m_fd;
};

} // namespace

std::string NoAccessText(const std::string& szPath) {
    return szPath + ": permission denied: the emulator's node must be opened read-write (the " +
           "udev rule 60-zorn.rules gives that to the group plugdev: join it and log in again)";
}

std::string TransportErrorText(uint32_t dwOsError) {
    // EPERM gets its own text because here it means the vendor command was filtered; every other
    // code uses the C library's message.
    if (dwOsError == EPERM) {
        // The kernel's SCSI command filter lets only a few standard commands through a node
        // opened read-only; vendor command blocks need a read-write open.
        return "the kernel refused the vendor command (EPERM): the device node was not opened "
               "read-write";
    }
    return std::strerror(static_cast<int>(dwOsError));
}

// Read-write: the kernel refuses vendor command blocks on a node opened read-only.
std::unique_ptr<ScsiChannel> SgBackend::Open(const std::string& szPath, uint32_t& dwOsError) {
    const int fd = scsi_pt_open_device(szPath.c_str(), false, 0);
    // scsi_pt_open_device returns a negated errno on failure, which is turned positive here.
    if (fd < 0) {
        dwOsError = static_cast<uint32_t>(-fd);
        if (dwOsError == EACCES || dwOsError == EPERM) {
            // Only the latest denied path is kept, and a later successful open does not clear it.
            std::lock_guard lock(m_mutex);
            m_szAccessProblem = NoAccessText(szPath);
        }
        return nullptr;
    }
    return std::make_unique<SgChannel>(fd);
}

std::string SgBackend::AccessProblem() const {
    // Returns a copy under the lock, because Open may write the text from another thread.
    std::lock_guard lock(m_mutex);
    return m_szAccessProblem;
}

} // namespace zorn::usb
