/*
 * Builds the gadget tree in configfs by making folders and writing attribute files. It links the
 * FunctionFS function into configuration c.1 and mounts that function's file system. Existing
 * folders, an existing link and an existing mount are accepted, so running it again reuses the
 * gadget. Binding writes the controller name to the gadget's UDC file, and unbinding clears it. In
 * main, the order is Create, then the device's Open, then Bind.
 */
#include "GadgetConfig.hpp"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace zorn::sim {

namespace fs = std::filesystem;

namespace {

// Reads errno at once, so it must be called straight after the failing call.
std::string OsMessage(const std::string& szWhat) {
    return szWhat + ": " + std::strerror(errno);
}

// EEXIST counts as success, so Create can reuse a gadget.
bool MakeDir(const std::string& szPath, std::string& szError) {
    if (::mkdir(szPath.c_str(), 0755) != 0 && errno != EEXIST) {
        szError = OsMessage("cannot create " + szPath);
        return false;
    }
    return true;
}

bool WriteFile(const std::string& szPath, const std::string& szText, std::string& szError) {
    std::ofstream out(szPath);
    out << szText;
    // The flush pushes the text to the attribute now, so a refused value shows in the stream
    // state.
    out.flush();
    if (!out) {
        szError = OsMessage("cannot write \"" + szText + "\" to " + szPath);
        return false;
    }
    return true;
}

// 7 characters plus NUL fit in 8; for example 0x1234 becomes "0x1234".
std::string Hex(uint16_t wValue) {
    char szText[8];
    std::snprintf(szText, sizeof szText, "0x%04x", wValue);
    return szText;
}

} // namespace

// With the defaults from main, the root is /sys/kernel/config/usb_gadget/zorn.
UsbGadget::UsbGadget(std::string szConfigFs, std::string szName)
    : m_szRoot(std::move(szConfigFs) + "/usb_gadget/" + szName), m_szName(std::move(szName)) {}

bool UsbGadget::Create(const GadgetIdentity& identity, const std::string& szFfsDir,
                       std::string& szError) {
    const std::string szFunction = "functions/ffs." + m_szName;
    const std::string szConfig = m_szRoot + "/configs/c.1";
    const struct {
        std::string szFile;
        std::string szText;
    } files[] = {
        {m_szRoot + "/idVendor", Hex(identity.wVid)},
        {m_szRoot + "/idProduct", Hex(identity.wPid)},
        {m_szRoot + "/bcdUSB", "0x0200"},
        {m_szRoot + "/strings/0x409/serialnumber", identity.szSerial},
        {m_szRoot + "/strings/0x409/manufacturer", identity.szManufacturer},
        {m_szRoot + "/strings/0x409/product", identity.szProduct},
        {szConfig + "/strings/0x409/configuration", "Mass storage"},
        {szConfig + "/MaxPower", "100"},
    };
    // mkdir does not create parents, so each parent is made before its children.
    if (!MakeDir(m_szRoot, szError) || !MakeDir(m_szRoot + "/strings/0x409", szError) ||
        !MakeDir(szConfig, szError) || !MakeDir(szConfig + "/strings/0x409", szError) ||
        !MakeDir(m_szRoot + "/" + szFunction, szError)) {
        return false;
    }
    for (const auto& file : files) {
        if (!WriteFile(file.szFile, file.szText, szError)) {
            return false;
        }
    }
    const std::string szLink = szConfig + "/ffs." + m_szName;
    // Linking the function into c.1 puts it in that configuration; EEXIST means it is already
    // there.
    if (::symlink((m_szRoot + "/" + szFunction).c_str(), szLink.c_str()) != 0 && errno != EEXIST) {
        szError = OsMessage("cannot link " + szLink);
        return false;
    }
    std::error_code error;
    // A failure here shows up as the mount error below.
    fs::create_directories(szFfsDir, error);
    // The source name passed to functionfs is the function's instance name after "ffs.". EBUSY,
    // which means already mounted, is accepted.
    if (::mount(m_szName.c_str(), szFfsDir.c_str(), "functionfs", 0, nullptr) != 0 &&
        errno != EBUSY) {
        szError = OsMessage("cannot mount functionfs on " + szFfsDir);
        return false;
    }
    return true;
}

bool UsbGadget::Bind(const std::string& szUdc, std::string& szError) {
    return WriteFile(m_szRoot + "/UDC", szUdc, szError);
}

bool UsbGadget::Unbind(std::string& szError) {
    return WriteFile(m_szRoot + "/UDC", "\n", szError);
}

// The first entry in directory order, or empty when the folder is missing or empty.
std::string FirstUdc() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/sys/class/udc", error)) {
        return entry.path().filename().string();
    }
    return {};
}

} // namespace zorn::sim
