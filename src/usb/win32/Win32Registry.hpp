/*
 * Declares the RegistryView that Win32DeviceSource hands to every mass-storage enumerator. Every
 * method answers from the live registry on each call, with nothing cached.
 */
#pragma once
// RegistryView over the real registry (HKEY_LOCAL_MACHINE, read only).

#include "UsbStorDeviceInfo.hpp"

namespace zorn::usb {

class Win32Registry final : public RegistryView {
public:
    bool KeyExists(const std::string& szKey) override;
    bool ReadString(const std::string& szKey, const std::string& szValue,
                    std::string& text) override;
    bool ReadDword(const std::string& szKey, const std::string& szValue,
                   uint32_t& dwValue) override;
    std::vector<std::string> SubkeyNames(const std::string& szKey) override;
};

} // namespace zorn::usb
