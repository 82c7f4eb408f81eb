// Emulator bring-up before a flash download: the configuration and boot script are read once per
// process; an emulator without firmware runs the boot script and is searched again once it has
// restarted; then the emulator enters debugging mode and resets.

#include "DriverContext.hpp"

#include "ConfigAccess.hpp"
#include "Paths.hpp"

#include <string>

namespace zorn::debugger {

namespace {

constexpr uint32_t kRestartPollMs = 1000;
constexpr uint32_t kDebugModeSettleMs = 50;
constexpr uint8_t kControlDebugMode = 6;
constexpr uint8_t kEntryMode = 4;

// KM4015, KM4025, KM2012 and KM2022 take the entry command around the first reset.
bool NeedsEntryMode(uint32_t nChipType) {
    return nChipType >= 7 && nChipType <= 10;
}

} // namespace

int DriverContext::BringUp() {
    platform::HostServices& host = platform::Host();
    StandardOutput("begin download fw:\n");
    const std::string szConfig = HostConfigFile().Str();
    const std::string szScript = HostBootScript().Str();
    host.DebugOutput((szConfig + "\n").c_str());
    host.DebugOutput((szScript + "\n").c_str());

    const std::string szLog = HostLogFolder().Str();
    if (!IsDirectory(szLog.c_str()) && CreateAllDirectories(szLog.c_str()) != 0) {
        StandardOutput("System error(CreateAllDirectories)!!!\n");
        host.DebugOutput("System error(CreateAllDirectories)!!!\n");
        return 0;
    }
    if (m_bFirstBringUp) {
        if (!SetConfigFile(szConfig.c_str())) {
            host.DebugOutput("Set Config fail!!!\n");
            return 0;
        }
        LoadSettings();
        m_dwRestartWaitSeconds = static_cast<uint32_t>(GetDiskSettings().nRestartWaitSeconds);
        std::vector<BootStep>& steps = m_comm.BootSteps();
        if (!ParseBootScript(szScript.c_str(), &m_comm.BootCpuType(), steps)) {
            host.DebugOutput("Parse BootScript fail!!!\n");
            return 0;
        }
        for (BootStep& step : steps) {
            step.szSectionName.SetText("");
            step.szChipTypeOption.SetText("");
        }
        m_bFirstBringUp = false;
    }

    m_comm.QueryDeviceType();
    if (m_comm.GetDeviceType() == protocol::kDeviceTypeNoFirmware &&
        (!LoadFirmware() || !AwaitRestart())) {
        return 0;
    }

    m_comm.ControlTarget(kControlDebugMode);
    host.Sleep(kDebugModeSettleMs);
    char szLine[32];
    const bool bEntryMode = NeedsEntryMode(m_project.nChipType);
    if (bEntryMode) {
        std::snprintf(szLine, sizeof szLine, "EntryCmd0:%d", m_comm.EnterMode(kEntryMode));
        host.DebugOutput(szLine);
    }
    m_comm.ResetDevice(true);
    if (bEntryMode) {
        std::snprintf(szLine, sizeof szLine, "EntryCmd1:%d", m_comm.EnterMode(kEntryMode));
        host.DebugOutput(szLine);
    }
    m_comm.ResetDevice(false);
    host.DebugOutput("finished\r\n");
    return 1;
}

bool DriverContext::LoadFirmware() {
    const std::vector<BootStep>& steps = m_comm.BootSteps();
    const int32_t nResult = m_comm.RunActions(steps, [&](size_t nStep) {
        if (!m_bringUpProgress) {
            return;
        }
        const BootStep& step = steps[nStep];
        const char* szAction = BootActionName(step.nActionType);
        m_bringUpProgress(
            "firmware: boot script step " + std::to_string(nStep + 1) + " (" +
            (szAction ? szAction : "?") +
            (step.szAlias.IsEmpty() ? "" : ", " + std::string(step.szAlias.GetText())) + ")");
    });
    if (nResult == protocol::kActionsDone) {
        return true;
    }
    // Both ways the firmware is not loaded, and the emulator would never come back with it:
    // name the step so that the user can mend the boot script.
    const size_t nStep = m_comm.GetLastStep();
    const BootStep& step = steps[nStep];
    const unsigned nNumber = static_cast<unsigned>(nStep + 1);
    const char* szAction = BootActionName(step.nActionType);
    if (nResult == protocol::kResultUnsupportedAction) {
        PrintHost("*** Boot script step %u (%s%s%s) has an action this driver does not run; "
                  "the emulator firmware was not loaded.\n",
                  nNumber, szAction ? szAction : "?", step.szAlias.IsEmpty() ? "" : ", ",
                  step.szAlias.GetText());
    } else if (m_comm.GetLastStepResult() == protocol::kResultFileError &&
               !step.szCodeFile.IsEmpty()) {
        // Most often a firmware file that is not where the boot script says.
        PrintHost("*** Boot script step %u (%s%s%s) cannot read or write its code file %s.\n",
                  nNumber, szAction ? szAction : "?", step.szAlias.IsEmpty() ? "" : ", ",
                  step.szAlias.GetText(), step.szCodeFile.GetText());
    } else {
        PrintHost("*** Boot script step %u (%s%s%s) failed with result 0x%X.\n", nNumber,
                  szAction ? szAction : "?", step.szAlias.IsEmpty() ? "" : ", ",
                  step.szAlias.GetText(), static_cast<unsigned>(m_comm.GetLastStepResult()));
        if (!m_comm.GetLastFileProblem().empty()) {
            PrintHost("*** %s\n", m_comm.GetLastFileProblem().c_str());
        }
    }
    return false;
}

bool DriverContext::AwaitRestart() {
    if (!m_comm.DeviceManager().CloseByIndex(0)) {
        StandardOutput("Failed to set device serial number!!\n");
        return false;
    }
    // The emulator leaves the bus while it restarts with its new firmware and comes back as a
    // new device; a bounded wait keeps a dead emulator from hanging the IDE.
    for (uint32_t nWaited = 0; nWaited < m_dwRestartWaitSeconds; ++nWaited) {
        if (m_bringUpProgress) {
            m_bringUpProgress("firmware: waiting for the emulator to restart (" +
                              std::to_string(nWaited) + " s, at most " +
                              std::to_string(m_dwRestartWaitSeconds) + ")");
        }
        platform::Host().Sleep(kRestartPollMs);
        if (FindDevices()) {
            return true;
        }
    }
    PrintHost("*** The emulator did not come back within %u s after its firmware download.\n",
              m_dwRestartWaitSeconds);
    return false;
}

} // namespace zorn::debugger
