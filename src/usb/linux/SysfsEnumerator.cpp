/*
 * Finds USB-attached SCSI disks on Linux by walking sysfs. Begin lists the sg class entries sorted
 * by number, Next turns them one at a time into device records and skips any that do not sit below
 * a USB device, and End drops the list. Each record joins attributes of the SCSI device (type,
 * vendor, model) with those of its nearest USB ancestor (serial, ids, port) and that ancestor's
 * parent device number. Missing or malformed attributes become empty text or kUnknownId rather
 * than failures.
 */
#include "SysfsEnumerator.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zorn::usb {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSerialLength = 16;
constexpr int kScsiTypeCdRom = 5;

std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing spaces, tabs, line ends and NULs are dropped; the explicit length 5 keeps the NUL
    // in the set. A missing file leaves the line empty.
    const size_t nEnd = line.find_last_not_of(std::string(" \t\r\n\0", 5));
    line.erase(nEnd == std::string::npos ? 0 : nEnd + 1);
    return line;
}

uint16_t ReadNumber(const fs::path& file, int nBase) {
    const std::string text = ReadAttribute(file);
    char* pEnd = nullptr;
    const unsigned long nValue = std::strtoul(text.c_str(), &pEnd, nBase);
    // Empty text, trailing non-digits and values above 0xFFFF all give kUnknownId; e.g. "1234" in
    // base 16 gives 0x1234, while "12x" gives kUnknownId.
    return text.empty() || *pEnd != '\0' || nValue > 0xFFFF ? kUnknownId
                                                            : static_cast<uint16_t>(nValue);
}

// The number after the last '-' or '.' of a USB device name such as "1-1.4".
uint16_t PortOf(const std::string& szUsbName) {
    // For "1-1.4" the last separator is '.', so the port is 4; a name with no separator gives
    // kUnknownId.
    const size_t nSeparator = szUsbName.find_last_of("-.");
    if (nSeparator == std::string::npos) {
        return kUnknownId;
    }
    const std::string digits = szUsbName.substr(nSeparator + 1);
    char* pEnd = nullptr;
    const unsigned long nPort = std::strtoul(digits.c_str(), &pEnd, 10);
    return digits.empty() || *pEnd != '\0' ? kUnknownId : static_cast<uint16_t>(nPort);
}

bool IsUsbDevice(const fs::path& dir) {
    std::error_code error;
    // A folder holding both id attributes is taken as the USB device; the error-code overload
    // keeps missing paths from throwing.
    return fs::exists(dir / "idVendor", error) && fs::exists(dir / "idProduct", error);
}

std::string HardwareIdField(const std::string& text, size_t nWidth) {
    std::string field = text.substr(0, nWidth);
    for (char& c : field) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters, space, DEL and above, and commas all become '_'; e.g. vendor "AB C"
        // becomes "AB_C".
        if (u <= ' ' || u >= 0x7F || c == ',') {
            c = '_';
        }
    }
    // Shorter texts are padded with '_' and longer ones were already cut, so each field has
    // exactly its width: "AB_C" at width 8 becomes "AB_C____".
    field.resize(nWidth, '_');
    return field;
}

unsigned long SgNumber(const std::string& szName) {
    // Skips the "sg" prefix, so "sg10" gives 10 and sorting puts sg2 before sg10, which plain text
    // order would reverse.
    return std::strtoul(szName.c_str() + 2, nullptr, 10);
}

} // namespace

std::string SynthesiseHardwareId(int nScsiType, const std::string& vendor,
                                 const std::string& product) {
    // Type 5 gives the CdRom prefix; any other type, including kUnknownId from an unreadable type
    // file, gives Disk.
    return std::string(nScsiType == kScsiTypeCdRom ? "USBSTOR\\CdRom" : "USBSTOR\\Disk") +
           HardwareIdField(vendor, 8) + HardwareIdField(product, 16);
}

SysfsDeviceEnumerator::SysfsDeviceEnumerator(const tagVLSearchRequest& request,
                                             std::string szSysRoot, std::string szDevRoot)
    : C_VLUsbDeviceEnumerator(request), m_szSysRoot(std::move(szSysRoot)),
      m_szDevRoot(std::move(szDevRoot)) {}

bool SysfsDeviceEnumerator::Begin() {
    m_sgNames.clear();
    m_nNext = 0;
    // Without the sg driver loaded the class folder is missing: no candidates, not a failure.
    std::error_code error;
    // With the error-code overload, a class folder that cannot be opened yields an empty range,
    // and Begin still returns true.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(m_szSysRoot) / "class" / "scsi_generic", error)) {
        const std::string szName = entry.path().filename().string();
        // Only entry names that start with "sg" are kept.
        if (szName.rfind("sg", 0) == 0) {
            m_sgNames.push_back(szName);
        }
    }
    std::sort(m_sgNames.begin(), m_sgNames.end(),
              [](const std::string& a, const std::string& b) { return SgNumber(a) < SgNumber(b); });
    return true;
}

std::unique_ptr<C_VLUsbDeviceInfo> SysfsDeviceEnumerator::Next() {
    while (m_nNext < m_sgNames.size()) {
        // m_nNext advances before the call, so a rejected entry is skipped for good and the loop
        // moves on to the next.
        if (auto pInfo = MakeDeviceInfo(m_sgNames[m_nNext++])) {
            return pInfo;
        }
    }
    return nullptr;
}

int32_t SysfsDeviceEnumerator::End() {
    m_sgNames.clear();
    m_nNext = 0;
    return 1;
}

std::unique_ptr<C_VLUsbDeviceInfo>
SysfsDeviceEnumerator::MakeDeviceInfo(const std::string& szSgName) const {
    std::error_code error;
    // Canonical forms let the upward walk stop at the sysfs root itself and follow the class
    // entry's link to the real device folder.
    const fs::path root = fs::canonical(m_szSysRoot, error);
    const fs::path scsiDevice = fs::canonical(
        fs::path(m_szSysRoot) / "class" / "scsi_generic" / szSgName / "device", error);
    if (error) {
        return nullptr;
    }
    fs::path usbDevice = scsiDevice.parent_path();
    // Climbs from the SCSI device's parent until a folder with USB ids appears; reaching the sysfs
    // root or the filesystem top means the disk is not USB-attached.
    while (!IsUsbDevice(usbDevice)) {
        if (usbDevice == root || usbDevice == usbDevice.parent_path()) {
            return nullptr; // not on USB
        }
        usbDevice = usbDevice.parent_path();
    }

    auto pInfo = NewInfo();
    pInfo->SetDevicePath((fs::path(m_szDevRoot) / szSgName).string());
    pInfo->SetHardwareId(SynthesiseHardwareId(ReadNumber(scsiDevice / "type", 10),
                                              ReadAttribute(scsiDevice / "vendor"),
                                              ReadAttribute(scsiDevice / "model")));
    // The serial is cut to 16 characters here, well under the record's 255, so two serials that
    // agree in their first 16 characters give equal records.
    pInfo->SetSerialNumber(ReadAttribute(usbDevice / "serial").substr(0, kSerialLength));
    pInfo->wVid = ReadNumber(usbDevice / "idVendor", 16);
    pInfo->wPid = ReadNumber(usbDevice / "idProduct", 16);
    // The USB folder's own name, such as "1-1.4", supplies the port number.
    pInfo->wPort = PortOf(usbDevice.filename().string());
    // The hub value is the devnum of the USB device's parent folder; a missing file gives
    // kUnknownId.
    pInfo->wHub = ReadNumber(usbDevice.parent_path() / "devnum", 10);
    return pInfo;
}

} // namespace zorn::usb
