/*
 * Decides whether a USB mass-storage device is one of the emulators being searched for. Accept
 * parses the vendor and product from the hardware id and compares them with requested SCSI texts
 * when some are set. Only then does it send an INQUIRY to look for the signature. When no texts
 * were requested, it records the parsed texts on the device.
 */
#include "VLDeviceIdentifier.hpp"

#include "VLResult.hpp"

#include <algorithm>
#include <cstring>

namespace zorn::usb {

namespace {

constexpr const char* kHardwareIdPrefixes[] = {"USBSTOR\\Disk", "USBSTOR\\CdRom"};
// The hardware id holds the vendor in 8 characters after the prefix and the product in the next
// 16, each padded with '_'.
constexpr size_t kVendorWidth = 8;
constexpr size_t kProductWidth = 16;

// 50 bytes cover the signature, which lies at offsets 36 to 43.
constexpr uint8_t kInquiryLength = 50;
// Opcode 0x12 is the SCSI INQUIRY command; byte 4 asks for kInquiryLength bytes.
constexpr uint8_t kInquiryBlock[6] = {0x12, 0, 0, 0, kInquiryLength, 0};
constexpr uint32_t kInquiryTimeoutSeconds = 10;
constexpr uint16_t kInquiryTries = 3;
constexpr size_t kSignatureOffset = 36;
constexpr char kSignature[] = "HX-PROD.";

std::string StripTrailing(std::string text, const std::string& characters) {
    const size_t nEnd = text.find_last_not_of(characters);
    // When only padding characters remain, the whole text is erased.
    text.erase(nEnd == std::string::npos ? 0 : nEnd + 1);
    return text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '_';
}

bool HasSignature(I_VLUsbDevice& device) {
    void* pInterface = nullptr;
    if (device.QueryInterface(kIdMassStorageDevice, &pInterface) != kQueryOk || !pInterface) {
        return false;
    }
    auto* pDisk = static_cast<I_VLMassStorageDevice*>(pInterface);
    uint8_t reply[kInquiryLength] = {};
    if (pDisk->ReadData(kInquiryBlock, sizeof kInquiryBlock, reply, kInquiryLength,
                        kInquiryTimeoutSeconds, kInquiryTries) != 0) {
        return false;
    }
    // Compares the 8 signature characters without the string's terminator.
    return std::memcmp(reply + kSignatureOffset, kSignature, std::strlen(kSignature)) == 0;
}

} // namespace

bool ParseUsbStorHardwareId(const std::string& szHardwareId, std::string& vendor,
                            std::string& product) {
    for (const char* szPrefix : kHardwareIdPrefixes) {
        const size_t nPrefix = std::strlen(szPrefix);
        if (szHardwareId.compare(0, nPrefix, szPrefix) != 0) {
            continue;
        }
        const std::string rest = szHardwareId.substr(nPrefix);
        // Example: after the prefix, "VEND____PROD_ONE________" gives vendor VEND and product
        // PROD_ONE; an id too short for either part leaves it empty and fails.
        vendor = StripTrailing(rest.substr(0, kVendorWidth), "_");
        product =
            StripTrailing(rest.substr(std::min(rest.size(), kVendorWidth), kProductWidth), "_");
        return !vendor.empty() && !product.empty();
    }
    return false;
}

bool ScsiTextMatches(const std::string& requested, const std::string& found) {
    // Devices pad their INQUIRY texts with spaces or NULs, the hardware id with '_'.
    static const std::string kPadding(" _\0", 3);
    const std::string wanted = StripTrailing(requested, kPadding);
    const std::string parsed = StripTrailing(found, kPadding);
    if (wanted.size() != parsed.size()) {
        return false;
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        // Space and '_' count as the same character, so "PROD ONE" matches "PROD_ONE".
        if (wanted[i] != parsed[i] && !(IsBlank(wanted[i]) && IsBlank(parsed[i]))) {
            return false;
        }
    }
    return true;
}

bool C_VLMassStorageDeviceIdentifier::Accept(I_VLUsbDeviceInternal& device) {
    I_VLUsbDevice& outer = *device.GetOuter();
    std::string vendor;
    std::string product;
    if (!ParseUsbStorHardwareId(outer.GetDeviceInfo()->szHardwareId, vendor, product)) {
        return false;
    }
    if (m_params.bScsiTextsSet && (!ScsiTextMatches(m_params.szScsiVendor, vendor) ||
                                   !ScsiTextMatches(m_params.szScsiProduct, product))) {
        return false;
    }
    // The INQUIRY runs last, after the checks that need no device I/O.
    if (!HasSignature(outer)) {
        return false;
    }
    if (!m_params.bScsiTextsSet) {
        device.SetScsiTexts(vendor, product);
    }
    return true;
}

} // namespace zorn::usb
