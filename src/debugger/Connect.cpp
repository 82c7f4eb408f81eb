// Finding the emulator, opening it and letting it go.

#include "DriverContext.hpp"

namespace zorn::debugger {

namespace {

// Opens the emulator for debugging and closes it again. Connect and Disconnect keep bConnected, so
// a repeated call does nothing and returns 0. FindDevices matches emulators by the SCSI vendor and
// product that m_comm holds, selects the first one it finds and records that serial in m_comm.
constexpr int32_t kTargetKindDebug = 5;

} // namespace

int DriverContext::Connect() {
    if (bConnected) {
        return 0;
    }
    // The target kind is set before the search, so that it already holds when the device is
    // selected.
    m_comm.SetTargetKind(kTargetKindDebug);
    if (!FindDevices()) {
        return 1;
    }
    bConnected = true;
    return 0;
}

int DriverContext::Disconnect() {
    if (!bConnected) {
        return 0;
    }
    // DeviceCount prints "No devices found." when the count is zero, so a disconnect without
    // devices prints it too.
    const int nCount = DeviceCount();
    for (int n = 0; n < nCount; ++n) {
        m_comm.DeviceManager().CloseByIndex(n);
    }
    bConnected = false;
    return 0;
}

int DriverContext::DeviceCount() {
    const int nCount = m_comm.DeviceManager().GetCount();
    if (nCount == 0) {
        StandardOutput("No devices found.\n");
    }
    return nCount;
}

int DriverContext::FindDevices() {
    const std::string& szVendor = m_comm.GetScsiVendor();
    const std::string& szProduct = m_comm.GetScsiProduct();
    StandardOutput("Find devices serial number with:\n");
    StandardOutput("\tSCSI Vid      : %s.\n", szVendor.c_str());
    StandardOutput("\tSCSI Pid      : %s.\n", szProduct.c_str());
    StandardOutput("\n");
    usb::VLDeviceManager& manager = m_comm.DeviceManager();
    if (!manager.SetScsiIdentity(szVendor.c_str(), szProduct.c_str())) {
        StandardOutput("Set SCSI Vid/Pid failed!!\n");
        return 0;
    }
    if (!manager.Enumerate()) {
        StandardOutput("Enumerate devices failed!!\n");
        return 0;
    }
    const int nCount = manager.GetCount();
    char szLine[32];
    std::snprintf(szLine, sizeof szLine, "icnt:%d\r\n", nCount);
    platform::Host().DebugOutput(szLine);
    if (nCount == 0) {
        StandardOutput("No devices found.\n");
        return 0;
    }
    StandardOutput("%d device(s) found:\n", nCount);
    // Only index 0 is taken; with several emulators attached, the others are counted but never
    // selected.
    const char* szSerial = manager.GetSerial(0);
    if (!szSerial || !manager.SelectBySerial(szSerial)) {
        StandardOutput("Failed to set device serial number!!\n");
        return 0;
    }
    StandardOutput("SN: \"%s\" is selected.\n", szSerial);
    m_comm.SetSelectedSerial(szSerial);
    return 1;
}

} // namespace zorn::debugger
