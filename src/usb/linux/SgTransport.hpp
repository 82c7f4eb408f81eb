#pragma once
// SCSI generic pass-through on Linux (/dev/sg*), through sg3_utils' pass-through library.

#include "ScsiTransport.hpp"

#include <mutex>

namespace zorn::usb {

class SgBackend final : public ScsiBackend {
public:
    std::unique_ptr<ScsiChannel> Open(const std::string& szPath, uint32_t& dwOsError) override;
    std::string AccessProblem() const override;

private:
    mutable std::mutex m_mutex;
    std::string m_szAccessProblem;
};

// The user's explanation of a node that could not be opened read-write for lack of permission.
std::string NoAccessText(const std::string& szPath);

} // namespace zorn::usb
