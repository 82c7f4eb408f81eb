#pragma once
// Puts the virtual emulator on the (virtual) bus: a candidate source whose walk finds it like a
// USB disk, and a transport backend whose channels carry each request to it. The agent, the
// device manager and the device objects above are the ones real hardware uses.

#include "DeviceSource.hpp"
#include "VirtualEmulator.hpp"

#include <memory>
#include <string>

namespace zorn::sim {

// What discovery reports for the emulator.
constexpr const char* kSimDevicePathPrefix = "zornsim:";
constexpr uint16_t kSimVid = 0x4858; // "HX"
constexpr uint16_t kSimPid = 0x5A4E; // "ZN"
constexpr uint16_t kSimHub = 1;
constexpr uint16_t kSimPort = 1;

class SimDeviceSource final : public usb::DeviceSource {
public:
    explicit SimDeviceSource(std::shared_ptr<VirtualEmulator> pEmulator);

    std::unique_ptr<usb::C_VLUsbDeviceEnumerator>
    CreateEnumerator(const usb::tagVLSearchRequest& request) override;
    std::shared_ptr<usb::ScsiBackend> Backend() override { return m_pBackend; }

    const std::shared_ptr<VirtualEmulator>& Emulator() const { return m_pEmulator; }

private:
    std::shared_ptr<VirtualEmulator> m_pEmulator;
    std::shared_ptr<usb::ScsiBackend> m_pBackend;
};

// A chip by its catalogue name (KM4013) or its type number (1-10); nullptr for anything else.
const SimChip* ChipFromText(const std::string& szText);

// True when ZORN_EMULATOR is "sim".
bool SimRequested();

// The emulator the environment describes: the chip from ZORN_SIM_CHIP (a name such as KM4013
// or a number 1-10; KM4013 when unset), ZORN_SIM_FIRMWARE=none to start in the boot loader, its
// state in ZORN_SIM_STATE or the per-user default file, and ZORN_SIM_LOCK_WAIT, the seconds to wait
// for another process that holds that file (10 by default). A chip named in ZORN_SIM_CHIP that
// differs from the stored one replaces it with a fresh chip. nullptr with a message when the
// settings or the state file cannot be used.
std::shared_ptr<VirtualEmulator> OpenEmulatorFromEnvironment(std::string& szError);

// With ZORN_EMULATOR=sim, makes the environment's emulator the process's device source
// (once; later calls reuse it). Returns true when nothing is asked for or all went well.
bool InstallSimFromEnvironment(std::string& szError);

// The emulator installed by InstallSimFromEnvironment, or nullptr.
std::shared_ptr<VirtualEmulator> InstalledEmulator();

} // namespace zorn::sim
