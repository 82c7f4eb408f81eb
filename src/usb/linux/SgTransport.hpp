#pragma once
// SCSI generic pass-through on Linux (/dev/sg*), through sg3_utils' pass-through library.

#include "ScsiTransport.hpp"

namespace zorn::usb {

class SgBackend final : public ScsiBackend {
public:
    std::unique_ptr<ScsiChannel> Open(const std::string& szPath, uint32_t& dwOsError) override;
};

} // namespace zorn::usb
