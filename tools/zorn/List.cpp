// zorn list: the emulators attached to this host, as the driver's own discovery finds them.

#include "AttachedEmulators.hpp"
#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"

#include "DeviceSource.hpp"
#include "VLResult.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using zorn::usb::C_VLUsbDeviceInfo;
using zorn::usb::kUnknownId;

// Four uppercase hex digits, e.g. 0x1a2b gives "1A2B". An unknown id gives "----" so the column
// keeps its width.
std::string hex4(uint16_t wValue) {
    if (wValue == kUnknownId) {
        return "----";
    }
    // Room for four digits and the NUL.
    char szText[8];
    std::snprintf(szText, sizeof szText, "%04X", wValue);
    return szText;
}

// Decimal, or "-" for an unknown value.
std::string number(uint16_t wValue) {
    return wValue == kUnknownId ? "-" : std::to_string(wValue);
}

// INDEX is the position in the vector VisitAttachedEmulators passes. %-Ns pads but does not
// truncate, so a longer value pushes the later columns right.
void printText(const std::vector<const C_VLUsbDeviceInfo*>& devices) {
    std::printf("%-5s  %-16s  %-8s  %-16s  %-9s  %-3s  %-4s  %s\n", "INDEX", "SERIAL", "VENDOR",
                "PRODUCT", "VID:PID", "HUB", "PORT", "PATH");
    for (size_t i = 0; i < devices.size(); ++i) {
        const C_VLUsbDeviceInfo& info = *devices[i];
        std::printf("%-5zu  %-16s  %-8s  %-16s  %-9s  %-3s  %-4s  %s\n", i, info.GetSerialNumber(),
                    info.GetScsiVendor(), info.GetScsiProduct(),
                    (hex4(info.GetVid()) + ":" + hex4(info.GetPid())).c_str(),
                    number(info.GetHub()).c_str(), number(info.GetPort()).c_str(),
                    info.szDevicePath.c_str());
    }
}

// Unknown ids become JSON null, as the --json help promises.
zorn::cli::Json numberOrNull(uint16_t wValue) {
    return wValue == kUnknownId ? zorn::cli::Json(nullptr) : zorn::cli::Json(wValue);
}

// Prints {"emulators":[]} when nothing is attached, with no problem message.
void printJson(const std::vector<const C_VLUsbDeviceInfo*>& devices) {
    auto emulators = zorn::cli::Json::array();
    for (size_t i = 0; i < devices.size(); ++i) {
        const C_VLUsbDeviceInfo& info = *devices[i];
        emulators.push_back({{"index", i},
                             {"serial", zorn::cli::TextOrNull(info.GetSerialNumber())},
                             {"vendor", zorn::cli::TextOrNull(info.GetScsiVendor())},
                             {"product", zorn::cli::TextOrNull(info.GetScsiProduct())},
                             {"vid", numberOrNull(info.GetVid())},
                             {"pid", numberOrNull(info.GetPid())},
                             {"hub", numberOrNull(info.GetHub())},
                             {"port", numberOrNull(info.GetPort())},
                             {"path", info.szDevicePath}});
    }
    zorn::cli::PrintJson({{"emulators", emulators}});
}

// For an empty text listing, DriverProblem takes precedence; the backend's AccessProblem is asked
// only when it is empty. The reason goes to stderr.
void show(const std::vector<const C_VLUsbDeviceInfo*>& devices, bool bJson) {
    if (bJson) {
        printJson(devices);
    } else if (devices.empty()) {
        std::printf("No devices found.\n");
        std::string szProblem = zorn::cli::DriverProblem();
        if (szProblem.empty()) {
            szProblem = zorn::usb::CurrentDeviceSource()->Backend()->AccessProblem();
        }
        if (!szProblem.empty()) {
            std::fprintf(stderr, "zorn: %s\n", szProblem.c_str());
        }
    } else {
        printText(devices);
    }
}

// kResultInstallProblem still exits 0, since show has already printed the list and any problem.
int run(bool bJson) {
    const int32_t nResult = zorn::cli::VisitAttachedEmulators(
        [bJson](const std::vector<const C_VLUsbDeviceInfo*>& devices) { show(devices, bJson); });
    if (nResult != zorn::usb::kResultOk && nResult != zorn::usb::kResultInstallProblem) {
        return zorn::cli::fail("could not list the USB disks (code " + std::to_string(nResult) +
                               ")");
    }
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    // The shared_ptr keeps the flag alive after setup returns: CLI11 writes it during parsing, and
    // the stored action reads it later.
    auto bJson = std::make_shared<bool>(false);
    CLI::App* command = app.add_subcommand(
        "list", "List the attached ZORN emulators: index, serial number, SCSI vendor and "
                "product, USB VID/PID, hub and port, device path");
    command->add_flag("--json", *bJson,
                      "Print {emulators: [{index, serial, vendor, product, vid, pid, hub, port "
                      "(numbers, null when unknown), path}]}");
    command->callback([bJson, &action] { action = [bJson] { return run(*bJson); }; });
}

const zorn::cli::CommandRegistration registration{"list", setup};

} // namespace
