/*
 * Builds a USB storage candidate from a Windows interface path plus registry data.
 * ParseUsbStorPath cuts the instance text and serial out of the path. FillUsbStorDeviceInfo then
 * does three things: below OS major version 6 it requires a USBSTOR entry with clean ConfigFlags,
 * it takes VID, PID, hub, port and driver key from LookupParentUsbDevice, and it applies the
 * optional ID filter. The parent is the first entry in the USBSTOR service's numbered list that
 * IsParentOf accepts. Registry data that is absent leaves kUnknownId or empty text.
 */
#include "UsbStorDeviceInfo.hpp"

#include "HostServices.hpp"
#include "VLResult.hpp"

#include <cctype>
#include <cstdio>

namespace zorn::usb {

namespace {

constexpr size_t kSerialLength = 16;
constexpr const char* kUsbStorDevices = "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";
constexpr const char* kUsbStorService = "SYSTEM\\CurrentControlSet\\services\\USBSTOR\\Enum";
constexpr const char* kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum\\";

// Case-insensitive: does `text` start with `prefix`?
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    // An empty prefix never matches, so neither an empty last path segment nor an empty
    // ParentIdPrefix value can make an entry the parent.
    if (prefix.empty() || text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Matches when the instance text starts, ignoring case, with the last backslash-separated segment
// of the parent's instance path. For example, "USB\VID_1234&PID_5678\AB12" gives "AB12", which
// matches instance "AB12&0". Otherwise the parent key's ParentIdPrefix value must be such a
// prefix.
bool IsParentOf(RegistryView& registry, const std::string& szKey, const std::string& szInstancePath,
                const std::string& szInstance) {
    const size_t nSlash = szInstancePath.find_last_of('\\');
    const std::string last =
        nSlash == std::string::npos ? szInstancePath : szInstancePath.substr(nSlash + 1);
    if (StartsWithNoCase(szInstance, last)) {
        return true;
    }
    std::string prefix;
    return registry.ReadString(szKey, "ParentIdPrefix", prefix) &&
           StartsWithNoCase(szInstance, prefix);
}

// Fields sscanf cannot fill keep kUnknownId, so a path that does not follow szPattern yields
// unknown IDs. Each %04X reads at most four hex digits, and the result is narrowed to 16 bits.
void ParseIds(const std::string& szInstancePath, const char* szPattern, ParentUsbDevice& parent) {
    unsigned int nVid = kUnknownId;
    unsigned int nPid = kUnknownId;
    std::sscanf(szInstancePath.c_str(), szPattern, &nVid, &nPid);
    parent.wVid = static_cast<uint16_t>(nVid);
    parent.wPid = static_cast<uint16_t>(nPid);
}

// Before Windows Vista a disk that was never installed completely still shows up; its
// USBSTOR entry tells.
bool IsInstalled(RegistryView& registry, const std::string& szInstance,
                 const std::string& szHardwareId, int32_t& nStatus) {
    // The first USBSTOR device subkey whose HardwareID starts with szHardwareId decides.
    // ConfigFlags present and zero means installed; anything else sets nStatus to
    // kResultInstallProblem. With no matching entry the result is false and nStatus is left
    // unchanged.
    for (const std::string& szSubkey : registry.SubkeyNames(kUsbStorDevices)) {
        const std::string szKey =
            std::string(kUsbStorDevices) + "\\" + szSubkey + "\\" + szInstance;
        std::string szIds;
        if (!registry.ReadString(szKey, "HardwareID", szIds) ||
            szIds.compare(0, szHardwareId.size(), szHardwareId) != 0) {
            continue;
        }
        uint32_t dwFlags = 0;
        if (registry.ReadDword(szKey, "ConfigFlags", dwFlags) && dwFlags == 0) {
            return true;
        }
        nStatus = kResultInstallProblem;
        return false;
    }
    return false;
}

} // namespace

bool ParseUsbStorPath(const std::string& szPath, UsbStorPath& parts) {
    // The search for "rev" is case-sensitive. Example: "x&rev_2#12345678901234567890&0#y" gives
    // instance "12345678901234567890&0" and serial "1234567890123456", since the serial counts 16
    // characters from the first '#' regardless of the second.
    const size_t nRev = szPath.find("rev");
    if (nRev == std::string::npos) {
        return false;
    }
    const size_t nFirst = szPath.find('#', nRev);
    if (nFirst == std::string::npos) {
        return false;
    }
    const size_t nSecond = szPath.find('#', nFirst + 1);
    if (nSecond == std::string::npos) {
        return false;
    }
    parts.szInstance = szPath.substr(nFirst + 1, nSecond - nFirst - 1);
    parts.szSerial = szPath.substr(nFirst + 1, kSerialLength);
    return true;
}

ParentUsbDevice LookupParentUsbDevice(RegistryView& registry, const std::string& szInstance,
                                      uint32_t dwOsMajorVersion) {
    ParentUsbDevice parent;
    uint32_t dwCount = 0;
    if (!registry.ReadDword(kUsbStorService, "Count", dwCount)) {
        return parent;
    }
    for (uint32_t i = 0; i < dwCount; ++i) {
        std::string szInstancePath;
        // The values are named "0", "1", ... in decimal, also past 9.
        if (!registry.ReadString(kUsbStorService, std::to_string(i), szInstancePath)) {
            // A missing numbered value ends the walk, even if Count promises more entries.
            break;
        }
        const std::string szKey = kEnumRoot + szInstancePath;
        if (!registry.KeyExists(szKey) ||
            !IsParentOf(registry, szKey, szInstancePath, szInstance)) {
            continue;
        }
        // Below major version 6 only the mixed-case Vid_/Pid_ spelling is tried and no location is
        // read. Later versions try upper case first and fall back to mixed case only when both IDs
        // stayed unknown.
        if (dwOsMajorVersion < 6) {
            ParseIds(szInstancePath, "USB\\Vid_%04X&Pid_%04X", parent);
        } else {
            ParseIds(szInstancePath, "USB\\VID_%04X&PID_%04X", parent);
            if (parent.wVid == kUnknownId && parent.wPid == kUnknownId) {
                ParseIds(szInstancePath, "USB\\Vid_%04X&Pid_%04X", parent);
            }
            std::string szLocation;
            if (registry.ReadString(szKey, "LocationInformation", szLocation)) {
                unsigned int nPort = kUnknownId;
                unsigned int nHub = kUnknownId;
                // A value such as "Port_#0003.Hub_#0002" gives port 3 and hub 2; text in another
                // form leaves both unknown.
                std::sscanf(szLocation.c_str(), "Port_#%04X.Hub_#%04X", &nPort, &nHub);
                parent.wPort = static_cast<uint16_t>(nPort);
                parent.wHub = static_cast<uint16_t>(nHub);
            }
        }
        registry.ReadString(szKey, "Driver", parent.szDriverKey);
        char szLine[512];
        std::snprintf(szLine, sizeof szLine,
                      "[HXUSB]Found Hub/Port ! ParentID: %s Driver: %s VID: 0x%x PID: 0x%x "
                      "Hub: %d Port: %d",
                      szInstance.c_str(), parent.szDriverKey.c_str(), parent.wVid, parent.wPid,
                      parent.wHub, parent.wPort);
        platform::Host().DebugOutput(szLine);
        return parent;
    }
    return parent;
}

bool FillUsbStorDeviceInfo(C_VLUsbDeviceInfo& info, const std::string& szPath,
                           const std::string& szHardwareId, const VLSearchParams& params,
                           RegistryView& registry, uint32_t dwOsMajorVersion, int32_t& nStatus) {
    UsbStorPath parts;
    if (!ParseUsbStorPath(szPath, parts)) {
        return false;
    }
    if (dwOsMajorVersion < 6 && !IsInstalled(registry, parts.szInstance, szHardwareId, nStatus)) {
        return false;
    }
    const ParentUsbDevice parent =
        LookupParentUsbDevice(registry, parts.szInstance, dwOsMajorVersion);
    info.wVid = parent.wVid;
    info.wPid = parent.wPid;
    info.wHub = parent.wHub;
    info.wPort = parent.wPort;
    info.SetDriverKey(parent.szDriverKey);
    info.SetSerialNumber(parts.szSerial);
    info.SetDevicePath(szPath);
    info.SetHardwareId(szHardwareId);
    // The record is filled either way. With the filter on, VID, PID and the value of GetThirdId
    // must equal the three filter words in order.
    if (params.bHubPortFilter) {
        return info.wVid == params.wFilter[0] && info.wPid == params.wFilter[1] &&
               info.GetThirdId() == params.wFilter[2];
    }
    return true;
}

} // namespace zorn::usb
