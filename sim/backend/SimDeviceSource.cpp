/*
 * Exposes a VirtualEmulator to the USB layer as if it were a USB disk. SimEnumerator reports the
 * emulator during discovery when it chooses to answer. SimBackend opens a SimChannel on the
 * reported path once Connect grants a session number. Each SCSI request on the channel is
 * converted to an EmuRequest, and the reply is converted back. OpenEmulatorFromEnvironment builds
 * and configures an emulator from the ZORN_SIM_* variables. InstallSimFromEnvironment does that at
 * most once per process, under installMutex, and makes the result the current device source, which
 * InstalledEmulator then returns.
 */
#include "SimDeviceSource.hpp"

#include "CoreCpu.hpp"
#include "StateFile.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zorn::sim {

namespace {

// One open handle on the emulator. The session ties it to the device it was opened on: after
// the emulator restarts, the handle is dead like that of an unplugged disk.
class SimChannel final : public usb::ScsiChannel {
public:
    SimChannel(std::shared_ptr<VirtualEmulator> pEmulator, uint32_t nSession)
        : m_pEmulator(std::move(pEmulator)), m_nSession(nSession) {}
    // A run started through this handle no longer keeps the state file once the handle closes.
    ~SimChannel() override { m_pEmulator->ConnectionClosed(); }

    usb::ScsiOutcome Execute(const usb::ScsiRequest& request) override {
        const EmuRequest emuRequest{
            request.pBlock,  request.nBlockLength, request.direction == usb::DataDirection::Out,
            request.pBuffer, request.dwLength,     request.dwTimeoutSeconds};
        // The session number goes with every request, so the emulator can refuse a handle that was
        // opened before it restarted.
        const EmuReply reply = m_pEmulator->Execute(emuRequest, m_nSession);
        usb::ScsiOutcome outcome;
        outcome.bCompleted = reply.bAnswered;
        outcome.dwOsError = reply.dwOsError;
        outcome.nScsiStatus = reply.nScsiStatus;
        outcome.dwTransferred = reply.dwTransferred;
        // std::copy writes all of reply.sense into outcome.sense, so the destination must be at
        // least as large as the reply's sense data.
        std::copy(reply.sense.begin(), reply.sense.end(), outcome.sense);
        return outcome;
    }

private:
    std::shared_ptr<VirtualEmulator> m_pEmulator;
    uint32_t m_nSession;
};

class SimBackend final : public usb::ScsiBackend {
public:
    explicit SimBackend(std::shared_ptr<VirtualEmulator> pEmulator)
        : m_pEmulator(std::move(pEmulator)) {}

    std::unique_ptr<usb::ScsiChannel> Open(const std::string& szPath,
                                           uint32_t& dwOsError) override {
        uint32_t nSession = 0;
        // Connect is only reached when the path is exactly the prefix followed by the current
        // serial. A mismatch or a refused Connect both report kOsErrorDeviceGone with a null
        // channel, the same as a device that has left the bus.
        if (szPath != kSimDevicePathPrefix + m_pEmulator->Serial() ||
            !m_pEmulator->Connect(nSession)) {
            dwOsError = kOsErrorDeviceGone;
            return nullptr;
        }
        return std::make_unique<SimChannel>(m_pEmulator, nSession);
    }

private:
    std::shared_ptr<VirtualEmulator> m_pEmulator;
};

// Yields the emulator when it answers this discovery pass.
class SimEnumerator final : public usb::C_VLUsbDeviceEnumerator {
public:
    SimEnumerator(const usb::tagVLSearchRequest& request,
                  std::shared_ptr<VirtualEmulator> pEmulator)
        : C_VLUsbDeviceEnumerator(request), m_pEmulator(std::move(pEmulator)) {}

    // The emulator is asked once per discovery pass whether to answer. Begin itself reports
    // success either way, and an unanswered pass simply yields no device.
    bool Begin() override {
        m_bPending = m_pEmulator->AnswerEnumeration();
        return true;
    }
    std::unique_ptr<usb::C_VLUsbDeviceInfo> Next() override {
        // At most one device per pass: clearing m_bPending makes every later call return null.
        if (!m_bPending) {
            return nullptr;
        }
        m_bPending = false;
        auto pInfo = NewInfo();
        pInfo->SetSerialNumber(m_pEmulator->Serial());
        pInfo->SetDevicePath(kSimDevicePathPrefix + m_pEmulator->Serial());
        // The hardware id a USB disk of this vendor and product has.
        pInfo->SetHardwareId("USBSTOR\\DiskHELIXON_USB-MSDC_DISK_A_");
        pInfo->wVid = kSimVid;
        pInfo->wPid = kSimPid;
        pInfo->wHub = kSimHub;
        pInfo->wPort = kSimPort;
        return pInfo;
    }
    int32_t End() override { return 1; }

private:
    std::shared_ptr<VirtualEmulator> m_pEmulator;
    bool m_bPending = false;
};

std::string environment(const char* szName) {
    const char* szValue = std::getenv(szName);
    return szValue ? szValue : "";
}

// Seconds, as a decimal number; false unless it is a plain number from 0 to a day.
bool waitFromText(const std::string& szText, uint32_t& dwMilliseconds) {
    char* pEnd = nullptr;
    const double dSeconds = std::strtod(szText.c_str(), &pEnd);
    // Empty text is rejected explicitly because strtod on it leaves pEnd at the terminator. NaN
    // fails both comparisons, so it falls outside the range as well.
    if (szText.empty() || *pEnd != '\0' || !(dSeconds >= 0 && dSeconds <= 86400)) {
        return false;
    }
    // Truncates toward zero: "1.5" gives 1500 ms and "0.0004" gives 0 ms.
    dwMilliseconds = static_cast<uint32_t>(dSeconds * 1000);
    return true;
}

// ZORN_SIM_FAULT: comma-separated "N:KIND", the N-th command of this process failing at the OS
// level (os), with CHECK CONDITION (scsi), vanishing from the bus (vanish), with its read-back
// data corrupted (corrupt) or with no byte of its data-in phase arriving (short).
bool faultsFromText(const std::string& szText, std::vector<Fault>& faults, std::string& szError) {
    static constexpr struct {
        const char* szName;
        FaultKind kind;
    } kKinds[] = {{"os", FaultKind::OsFailure},
                  {"scsi", FaultKind::ScsiStatus},
                  {"vanish", FaultKind::Vanish},
                  {"corrupt", FaultKind::CorruptReadBack},
                  {"short", FaultKind::ShortAnswer}};
    size_t nStart = 0;
    while (nStart < szText.size()) {
        // With no comma left, find returns npos and min clamps it to the size. Then nStart moves
        // past the end and the loop stops, so a trailing comma is accepted and empty text yields
        // no faults.
        const size_t nEnd = std::min(szText.find(',', nStart), szText.size());
        const std::string szItem = szText.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        const size_t nColon = szItem.find(':');
        char* pEnd = nullptr;
        const unsigned long nCommand = std::strtoul(szItem.c_str(), &pEnd, 10);
        const auto* pKind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) {
            return nColon != std::string::npos && szItem.substr(nColon + 1) == k.szName;
        });
        // pEnd has to stop exactly at the colon, so only a number may precede it. Commands count
        // from 1, so "0:os" fails. An empty item, as in "3:os,,4:scsi", has no colon and fails
        // too.
        if (nColon == 0 || pEnd != szItem.c_str() + nColon || nCommand == 0 ||
            nCommand > 0xFFFFFFFFul || pKind == std::end(kKinds)) {
            szError =
                "ZORN_SIM_FAULT: expected N:os, N:scsi, N:vanish, N:corrupt or N:short, not \"" +
                szItem + "\"";
            return false;
        }
        Fault fault;
        fault.nCommand = static_cast<uint32_t>(nCommand);
        fault.kind = pKind->kind;
        faults.push_back(fault);
    }
    return true;
}

// ZORN_SIM_SPEED: "max", or the chip's clock in MHz (12 clocks per machine cycle); unset, the
// default 12 MHz.
bool pacingFromText(const std::string& szText, Pacing& pacing, std::string& szError) {
    if (szText.empty()) {
        return true;
    }
    if (szText == "max") {
        pacing.mode = Pacing::Mode::Max;
        return true;
    }
    char* pEnd = nullptr;
    const double dMegahertz = std::strtod(szText.c_str(), &pEnd);
    // Empty text was handled above, so pEnd checks that the whole text is a number. NaN fails the
    // range test.
    if (*pEnd != '\0' || !(dMegahertz >= 0.001 && dMegahertz <= 1000)) {
        szError = "ZORN_SIM_SPEED: expected \"max\" or a clock in MHz (0.001-1000), not \"" +
                  szText + "\"";
        return false;
    }
    pacing.mode = Pacing::Mode::RealTime;
    // At 12 clocks per machine cycle, 12 MHz gives 12e6 / 12 = 1,000,000 cycles per second. The
    // 0.5 rounds to nearest: 0.001 MHz gives 83.33 + 0.5, stored as 83.
    pacing.nCyclesPerSecond = static_cast<uint64_t>(dMegahertz * 1e6 / 12 + 0.5);
    return true;
}

// Guards installedEmulator for both InstallSimFromEnvironment and InstalledEmulator.
std::mutex installMutex;
std::shared_ptr<VirtualEmulator> installedEmulator;

} // namespace

// Lookup by name is tried first. Only then is the text read as a chip type of one or two decimal
// digits: "3" finds type 3, while "003" and "-3" return null. Those checks also keep std::stoi
// from throwing.
const SimChip* ChipFromText(const std::string& szText) {
    if (const SimChip* pChip = FindChipByName(szText)) {
        return pChip;
    }
    // A number names the chip by its type; the whole text must be a small decimal number.
    if (szText.empty() || szText.size() > 2 ||
        szText.find_first_not_of("0123456789") != std::string::npos) {
        return nullptr;
    }
    return FindChip(std::stoi(szText));
}

SimDeviceSource::SimDeviceSource(std::shared_ptr<VirtualEmulator> pEmulator)
    : m_pEmulator(std::move(pEmulator)), m_pBackend(std::make_shared<SimBackend>(m_pEmulator)) {}

std::unique_ptr<usb::C_VLUsbDeviceEnumerator>
SimDeviceSource::CreateEnumerator(const usb::tagVLSearchRequest& request) {
    return std::make_unique<SimEnumerator>(request, m_pEmulator);
}

bool SimRequested() {
    return environment("ZORN_EMULATOR") == "sim";
}

std::shared_ptr<VirtualEmulator> OpenEmulatorFromEnvironment(std::string& szError) {
    EmulatorConfig config;
    const std::string szChip = environment("ZORN_SIM_CHIP");
    // An unset variable selects kDefaultChipType, while a set but unknown name is an error.
    const SimChip* pChip = szChip.empty() ? FindChip(kDefaultChipType) : ChipFromText(szChip);
    if (!pChip) {
        szError = "ZORN_SIM_CHIP: unknown chip \"" + szChip + "\"";
        return nullptr;
    }
    config.nChip = pChip->nType;
    const std::string szFirmware = environment("ZORN_SIM_FIRMWARE");
    if (!szFirmware.empty() && szFirmware != "none" && szFirmware != "present") {
        szError = "ZORN_SIM_FIRMWARE: expected \"none\" or \"present\", not \"" + szFirmware + "\"";
        return nullptr;
    }
    // Firmware is present unless the value is exactly "none", so unset means present.
    config.bFirmware = szFirmware != "none";
    std::vector<Fault> faults;
    // Every variable is parsed before the emulator is created, so a bad setting returns its
    // message without building anything.
    if (!faultsFromText(environment("ZORN_SIM_FAULT"), faults, szError) ||
        !pacingFromText(environment("ZORN_SIM_SPEED"), config.pacing, szError)) {
        return nullptr;
    }
    const std::string szWait = environment("ZORN_SIM_LOCK_WAIT");
    if (!szWait.empty() && !waitFromText(szWait, config.dwLockWaitMilliseconds)) {
        szError =
            "ZORN_SIM_LOCK_WAIT: expected a number of seconds (0-86400), not \"" + szWait + "\"";
        return nullptr;
    }
    std::string szPath = environment("ZORN_SIM_STATE");
    if (szPath.empty()) {
        // DefaultStatePath may be empty, in which case no state file is attached below.
        szPath = DefaultStatePath();
    }
    auto pEmulator = std::make_shared<VirtualEmulator>(config, CoreCpuFactory());
    if (!szPath.empty() && !pEmulator->AttachStateFile(szPath, szError)) {
        return nullptr;
    }
    // SelectChip runs only for an explicitly named chip that differs from the one Status reports
    // after the state file is attached. With ZORN_SIM_CHIP unset, that reported chip stays.
    if (!szChip.empty() && pEmulator->Status().pChip != pChip &&
        !pEmulator->SelectChip(*pChip, szError)) {
        return nullptr;
    }
    // Faults are added only after the state file and chip selection have succeeded.
    for (const Fault& fault : faults) {
        pEmulator->AddFault(fault);
    }
    pEmulator->SetLogFile(environment("ZORN_SIM_LOG"));
    return pEmulator;
}

bool InstallSimFromEnvironment(std::string& szError) {
    if (!SimRequested()) {
        // Without ZORN_EMULATOR=sim this succeeds and leaves the current device source untouched.
        return true;
    }
    std::lock_guard lock(installMutex);
    // The check and the creation share one lock, so concurrent callers build at most one emulator.
    // Later calls succeed without reading the environment again.
    if (installedEmulator) {
        return true;
    }
    installedEmulator = OpenEmulatorFromEnvironment(szError);
    // A failed attempt leaves installedEmulator null, so a later call tries again.
    if (!installedEmulator) {
        return false;
    }
    usb::SetCurrentDeviceSource(std::make_shared<SimDeviceSource>(installedEmulator));
    return true;
}

std::shared_ptr<VirtualEmulator> InstalledEmulator() {
    std::lock_guard lock(installMutex);
    // Returns null until an install has succeeded.
    return installedEmulator;
}

} // namespace zorn::sim
