// The exported entry points of ZornLink.dll. Each forwards to the one driver context of the
// process; with ZORN_EMULATOR=sim that context finds the virtual emulator instead of USB disks.

#include "AgdiExports.hpp"
#include "DialogView.hpp"
#include "DriverContext.hpp"
#include "ModelessDialog.hpp"
#include "ProjectHooks.hpp"
#include "SimDeviceSource.hpp"
#include "ZornVersion.hpp"

#include <string>

namespace {

using zorn::debugger::DriverContext;

// Builds the driver context once per process, on the first call from any export; C++ runs this
// initialiser only once even when two threads arrive together.
DriverContext& Driver() {
    static DriverContext& context = []() -> DriverContext& {
        std::string szError;
        // The simulator is installed before the DriverContext instance is constructed, so the
        // context can find it; a failure is only written to the debugger output and the driver
        // still starts.
        if (!zorn::sim::InstallSimFromEnvironment(szError)) {
            zorn::platform::Host().DebugOutput(("ZornLink: " + szError + "\r\n").c_str());
        }
        static DriverContext instance;
        instance.SetModelessOpener(&zorn::agdi::OpenModelessDialog);
        // The runner uses the static instance directly, so each modal dialog is owned by whatever
        // host window the context holds when that dialog opens.
        instance.SetDialogRunner([](DialogModel& model) {
            return zorn::agdi::RunDialogModal(model, instance.HostWindow());
        });
        return instance;
    }();
    return context;
}

} // namespace

extern "C" {

uint32_t AG_Init(uint32_t nCode, void* pArg) {
    // The output window shows which driver build a debug session runs on.
    if ((nCode & 0xFF00) == zorn::debugger::kInitGroupStart) {
        // Only the high byte of nCode is compared, so any code in the start group prints the
        // banner before Init gets the call.
        Driver().PrintHost("ZornLink %s\n", zorn::kVersion);
    }
    return Driver().Init(nCode, pArg);
}

uint32_t AG_MemAcc(uint32_t nCode, uint8_t* pBuffer, zorn::agdi::MemoryRange* pRange,
                   uint32_t dwCount) {
    return Driver().MemAcc(nCode, pBuffer, pRange, dwCount);
}

uint32_t AG_MemAtt(uint32_t nCode, uint32_t dwAttribute, zorn::agdi::MemoryRange* pRange) {
    return Driver().MemAtt(nCode, dwAttribute, pRange);
}

uint32_t AG_AllReg(uint32_t nCode, void* pArg) {
    return Driver().AllReg(nCode, pArg);
}

uint32_t AG_RegAcc(uint32_t nCode, uint32_t nRegister, void* pValue) {
    return Driver().RegAcc(nCode, nRegister, pValue);
}

uint32_t AG_BpInfo(uint32_t nCode, uint32_t* pAddress) {
    return Driver().BpInfo(nCode, pAddress);
}

zorn::agdi::BreakpointRecord* AG_BreakFunc(uint32_t nCode, uint32_t nIgnored, uint32_t* pAddress,
                                           zorn::agdi::BreakpointRecord* pRecord) {
    return Driver().BreakFunc(nCode, nIgnored, pAddress, pRecord);
}

uint32_t AG_GoStep(uint32_t nCode, uint32_t nCount, uint32_t* pAddress) {
    return Driver().GoStep(nCode, nCount, pAddress);
}

uint32_t AG_Serial(uint32_t nCode, uint32_t nChannel, uint32_t nCount, void* pData) {
    return Driver().Serial(nCode, nChannel, nCount, pData);
}

uint32_t AG_HistFunc(uint32_t nCode, int32_t nIndex, int32_t nDirection) {
    return Driver().HistFunc(nCode, nIndex, nDirection);
}

// The capability and project hooks receive the context as an argument instead of being called as
// its members.
int32_t DllUv3Cap(uint32_t nCode, zorn::agdi::CapabilityRecord* pRecord) {
    return zorn::debugger::CapabilityHook(Driver(), nCode, pRecord);
}

int32_t EnumUv351(zorn::agdi::ProjectRecord* pRecord, uint32_t nCode) {
    return zorn::debugger::ProjectHook(Driver(), pRecord, nCode);
}

} // extern "C"
