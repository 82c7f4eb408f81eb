#pragma once
// A USB gadget in the kernel's configfs with one FunctionFS function: device identity (VID,
// PID, strings with the serial number), one configuration, and binding to a device controller.

#include <cstdint>
#include <string>

namespace zorn::sim {

struct GadgetIdentity {
    uint16_t wVid = 0;
    uint16_t wPid = 0;
    std::string szSerial;
    std::string szManufacturer;
    std::string szProduct;
};

class UsbGadget {
public:
    // `szConfigFs` is where configfs is mounted; the gadget is usb_gadget/<szName> below it.
    UsbGadget(std::string szConfigFs, std::string szName);

    // Creates (or reuses) the gadget with a FunctionFS function "ffs.<szName>" and mounts its
    // file system on `szFfsDir`. False with a message.
    bool Create(const GadgetIdentity& identity, const std::string& szFfsDir, std::string& szError);
    // Connects to / disconnects from the USB device controller: what the host sees as plugging
    // in and pulling out.
    bool Bind(const std::string& szUdc, std::string& szError);
    bool Unbind(std::string& szError);

private:
    std::string m_szRoot;
    std::string m_szName;
};

// The first USB device controller of the system, or empty.
std::string FirstUdc();

} // namespace zorn::sim
