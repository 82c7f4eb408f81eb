#pragma once
// All state of one loaded driver and the work behind every export. The DLL forwards its
// exports to one process-wide instance; tests and the CLI build their own. Flags that the run
// thread and µVision's other threads share are atomic.

#include "ConfigAccess.hpp"
#include "DialogModel.hpp"
#include "DriverSettings.hpp"
#include "HostRecords.hpp"
#include "HostServices.hpp"
#include "ProjectState.hpp"
#include "RegisterView.hpp"
#include "RunClaim.hpp"
#include "Shadow.hpp"
#include "VLCommInterface.hpp"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zorn::debugger {

// Feature bits reported by AG_Init group 2. Bit 0 also allows memory access while the target
// runs, bit 1 register access.
constexpr uint32_t kFeatureMemoryWhileRunning = 0x01;
constexpr uint32_t kFeatureRegistersWhileRunning = 0x02;
constexpr uint32_t kFeaturesAtStart = 0x63; // bits 0, 1, 5, 6
constexpr uint32_t kFeaturesClearedAtStart = 0x1C;

// AG_Init codes.
constexpr uint16_t kInitGroupStart = 0x0100;
constexpr uint16_t kInitGroupFeature = 0x0200;
constexpr uint16_t kInitGroupHandles = 0x0300;
constexpr uint16_t kInitGroupControl = 0x0400;
constexpr uint16_t kInitUninitialise = 0x040C;
constexpr uint16_t kInitReset = 0x040D;

// SetBreakpoint actions.
constexpr uint8_t kBpActionClear = 0;
constexpr uint8_t kBpActionSet = 1;
// Sent by the flash download to hand a slot to the emulator's own use.
constexpr uint8_t kBpActionDownload = 2;

// The emulator's hardware breakpoint slots as the driver assigns them.
struct BreakpointSlot {
    static constexpr uint32_t kFreeAddress = 0xFFFFFFFE;
    static constexpr uint8_t kFreeSlot = 0xFF;
    uint32_t dwAddress = kFreeAddress;
    uint8_t nSlot = kFreeSlot;
};

class DriverContext {
public:
    static constexpr int kSlotCount = 5;
    static constexpr size_t kPrintBufferSize = 2048;

    // Without a source the emulators come from the process's current device source.
    explicit DriverContext(std::shared_ptr<usb::DeviceSource> pSource = nullptr);
    ~DriverContext();
    DriverContext(const DriverContext&) = delete;
    DriverContext& operator=(const DriverContext&) = delete;

    // The exports. Codes are taken whole; each uses the bits the interface gives it.
    uint32_t Init(uint32_t nCode, void* pArg);
    uint32_t MemAcc(uint32_t nCode, uint8_t* pBuffer, agdi::MemoryRange* pRange, uint32_t dwCount);
    uint32_t MemAtt(uint32_t nCode, uint32_t dwAttribute, agdi::MemoryRange* pRange);
    uint32_t AllReg(uint32_t nCode, void* pArg);
    uint32_t RegAcc(uint32_t nCode, uint32_t nRegister, void* pValue);
    uint32_t BpInfo(uint32_t nCode, uint32_t* pAddress);
    agdi::BreakpointRecord* BreakFunc(uint32_t nCode, uint32_t nIgnored, uint32_t* pAddress,
                                      agdi::BreakpointRecord* pRecord);
    uint32_t GoStep(uint32_t nCode, uint32_t nCount, uint32_t* pAddress);
    uint32_t Serial(uint32_t nCode, uint32_t nChannel, uint32_t nCount, void* pData);
    uint32_t HistFunc(uint32_t nCode, int32_t nIndex, int32_t nDirection);

    // The register view's functions for this context (registered with callback code 3).
    uint32_t ViewGet(agdi::RegisterItem* pItem, int nCode);
    int ViewSet(agdi::RegisterItem* pItem, const void* pValue);

    // Emulator discovery (connect.cpp). Connect: 0 success, 1 failure.
    int Connect();
    int Disconnect();
    int FindDevices();
    int DeviceCount();

    // Flash download (BringUp.cpp, FlashDownload.cpp): AG_Init items 19 and 20; 0 success.
    uint32_t FlashPrepare();
    uint32_t FlashProgram();
    // The two halves of item 19: connect, bring up and check the chip; then, when the erase
    // switch is on, erase and write the option registers.
    uint32_t FlashConnect();
    uint32_t FlashErase();
    // Loads the emulator firmware when it has none and enters debugging mode: 1 success, 0
    // failure.
    int BringUp();

    // Text to µVision's output window: wParam 6 while connected, 12 otherwise.
    void PrintHost(const char* szFormat, ...);
    void PrintError(const char* szText);

    // Where the standard-output texts of the device search go (stdout unless replaced).
    void SetStandardOutput(std::function<void(const char*)> sink) { m_stdout = std::move(sink); }
    // Hears what a bring-up is doing while it loads the emulator's firmware (a boot script step,
    // the wait for the restart), which takes seconds; nobody by default.
    void SetBringUpProgress(std::function<void(const std::string&)> report) {
        m_bringUpProgress = std::move(report);
    }
    // Opens the modeless dialog for its record; the Windows DLL installs the real one.
    using ModelessOpener = std::function<void(DriverContext&, agdi::ModelessDialogRecord&)>;
    void SetModelessOpener(ModelessOpener opener) { m_openModeless = std::move(opener); }

    // Shows the option dialogs modally: the Win32 view in the DLL, a script in tests and the CLI.
    // Without one every dialog ends as if cancelled.
    void SetDialogRunner(ModalRunner runner) { m_runDialog = std::move(runner); }
    const ModalRunner& DialogRunner() const { return m_runDialog; }

    // The context whose register view and menu µVision's plain function pointers serve: the
    // one that started last (exactly one in the DLL).
    static DriverContext* Active();

    // State, for the exports' helpers and for tests.
    protocol::VLCommInterface& Comm() { return m_comm; }
    Shadow& MemoryShadow() { return m_shadow; }
    DriverSettings& Settings() { return m_settings; }
    ProjectState& Project() { return m_project; }
    const protocol::RegisterImage& WorkingRegisters() const { return m_regs; }
    RegisterView& View() { return m_view; }
    agdi::MenuEntry* MenuTable() { return m_menu.data(); }
    agdi::ModelessDialogRecord& ModelessRecord() { return m_modeless; }
    platform::WindowHandle* ActiveDialogTarget() const { return m_phwndActiveDlg; }
    platform::WindowHandle HostWindow() const { return m_hwndHost; }
    void SetProjectRecord(agdi::ProjectRecord* pRecord) { m_pProjectRecord = pRecord; }
    const std::array<BreakpointSlot, kSlotCount>& Slots() const { return m_slots; }
    uint32_t Features() const { return m_dwFeatures; }
    uint16_t BpCount() const { return m_wBpCount; }

    std::atomic<bool> bConnected{false};
    std::atomic<bool> bLinkLost{false};
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bRegsValid{false};

private:
    // The run call in progress, if any (RunClaim.hpp).
    RunGate m_run;

public:
    // The stop request of the run in progress; it belongs to that run (see RunGate).
    std::atomic<bool>& bStopRequest = m_run.bStopRequest;

private:
    // AG_Init groups.
    void Start();
    // 0, or 1 when the reset or the PC read after it failed.
    uint32_t Reset();
    void Uninitialise();
    uint32_t StoreHandle(uint8_t nItem, void* pArg);
    // Frees the shadow, disconnects and tells µVision, when the link is lost.
    void ApplyExitRule();
    uintptr_t CallHost(int nCode, void* pArg);
    void StandardOutput(const char* szFormat, ...);
    // Refused while running unless the feature bit allows it.
    bool RunningRefuses(uint32_t dwFeature) const;

    // Memory (Memory.cpp). Each transfer returns 0 or its start address with the prefix.
    uint32_t ReadRequest(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwCount);
    uint32_t WriteRequest(uint32_t dwAddress, const uint8_t* pBuffer, uint32_t dwCount);
    uint32_t ReadChunk(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwCount);
    uint32_t WriteChunk(uint32_t dwAddress, const uint8_t* pBuffer, uint32_t dwCount);
    uint32_t ReadSpace(uint8_t nPrefix, uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwCount);
    uint32_t WriteSpace(uint8_t nPrefix, uint32_t dwAddress, const uint8_t* pBuffer,
                        uint32_t dwCount);
    uint32_t TransferSfr(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwCount, bool bWrite);

    // Flash download helpers.
    bool LoadFirmware();
    bool AwaitRestart();
    bool CheckTargetChip();
    // ControlTarget(7) and its pause; the failure result 1 of items 19 and 20.
    uint32_t EndDownloadControl();
    // Host callback 2: job 1 open (with a label), 3 set position, 2 close.
    void Progress(uint32_t nJob, uint32_t nPercent, const char* szLabel = nullptr);

    // Registers (Registers.cpp).
    // Reads the registers unless the image is valid or the target runs; false when that failed.
    bool ReadRegisters();
    // The target's PC into the working image and dwCurPc; unchanged (false) when the query
    // fails.
    bool ReadProgramCounter();
    // Changes the registers as `change` changes an image freshly read from the target: only
    // the registers that differ are written, each in its own place (the PC moves only the next
    // run's start). False, with an error printed, when a read or write failed.
    bool ChangeRegisters(const std::function<void(protocol::RegisterImage&)>& change);

    // Run control (RunControl.cpp). The run functions answer false when the run failed.
    uint32_t Stop();
    // The common frame of step, go-until and go, inside the run's claim: 0 or 1 (failed).
    uint32_t Run(uint16_t wCode, uint32_t nCount, const uint32_t* pAddress);
    bool StepLoop(uint32_t nCount);
    // One step during a run, then the PC.
    bool StepOnce();
    // dwTarget is the go-until address, or 0xFFFFFFFF for a plain go.
    bool RunUntil(uint32_t dwTarget);
    // The go-until target's own breakpoint, in a slot no user address holds.
    bool SetTemporaryTarget(uint32_t dwTarget);
    bool ClearTemporaryTarget();
    // The end of every go-step call: the registers and µVision's PC, or the link-lost exit
    // rule; 1 when the link is lost.
    uint32_t AfterRun();
    void InvalidateAfterRun();
    // A failed emulator command during a run: the link counts as lost and the user is told.
    void LoseLink();

    // Breakpoints (Breakpoints.cpp).
    uint32_t BpInfoWork(uint16_t wCode, uint32_t dwAddress);
    template <typename Visit> void ForEachBreakpoint(Visit visit);
    void DecrementBpCount();
    void WarnTooManyBreakpoints();
    uint8_t SlotLookup(uint32_t dwAddress) const;
    void SlotAdd(uint32_t dwAddress);
    void SlotRemove(uint32_t dwAddress);
    // An address's slot and user-breakpoint count: claimed once by the first record enabled
    // there (false when four addresses hold theirs), released once for all its records.
    bool ClaimAddress(uint32_t dwAddress);
    void ReleaseAddress(uint32_t dwAddress);
    // 1 when the emulator took the command, 0 after reporting why not.
    int SetHwBreakpoint(uint8_t nAction, const agdi::BreakpointRecord* pRecord);
    int SetHwBreakpointAt(uint8_t nAction, uint32_t dwAddress, uint8_t nSlot, uint32_t dwNumber);
    void CountBreakpointKinds();
    bool HasConditionalBreakpoints() const;
    bool IsInstalled(uint32_t dwAddress) const;
    int InstallOne(const agdi::BreakpointRecord* pRecord);
    // Clears the address's breakpoint in the emulator if it is set there; 0 when that failed.
    int UninstallAt(uint32_t dwAddress);
    // Sets every enabled execution breakpoint that is not set yet; 0 at the first refusal.
    int InstallBreakpoints();
    // Takes every breakpoint set in the emulator out again; 0 when one was refused.
    int RemoveBreakpoints();
    // True when an enabled record of any kind lies at the address.
    bool BpAtAny(uint32_t dwAddress);
    // 1 when an enabled execution breakpoint lies at the address.
    int BpAt(uint32_t dwAddress);
    // At a halt: 0 run on, 1 the breakpoint's pass count is used up, 2 no breakpoint here.
    int BpPassCheck(uint32_t dwPc);

    // The extension menu (Menu.cpp).
    void BuildMenu();
    static void TargetSettingsHandler(agdi::MenuEntry* pEntry);
    static void ModelessHandler(agdi::MenuEntry* pEntry);
    static void ModelessKill(agdi::ModelessDialogRecord* pRecord);
    static void DialogUpdate();
    static void ModelessUpdate();

    // µVision's handles.
    platform::WindowHandle m_hwndHost = nullptr;
    uint32_t m_uHostMsg = 0;
    agdi::HostCallback m_pfnHostCallback = nullptr;
    uint32_t* m_pHostPc = nullptr;
    agdi::BreakpointRecord** m_ppBpHead = nullptr;
    platform::WindowHandle* m_phwndActiveDlg = nullptr;
    void* m_pInstance = nullptr;
    agdi::ProjectRecord* m_pProjectRecord = nullptr;

    std::atomic<uint32_t> m_dwFeatures{0};
    DriverSettings m_settings;
    ProjectState m_project;
    protocol::VLCommInterface m_comm;
    Shadow m_shadow{m_settings};

    // Registers and their view.
    protocol::RegisterImage m_regs;
    protocol::RegisterImage m_viewRegs;
    uint32_t m_dwCurPc = 0;
    RegisterView m_view;

    // Driver state that the run thread and µVision's other threads both reach: held by every
    // entry point (the stop code waits for it a bounded time only); a run lets go of it while
    // it waits for the target.
    TargetMutex m_targetMutex;
    // Set by a stop that could not take the lock to drop the shadow's target data: the next
    // memory access drops it.
    std::atomic<bool> m_bShadowStale{false};

    // Breakpoints and run control.
    std::array<BreakpointSlot, kSlotCount> m_slots{};
    uint16_t m_wBpCount = 0;
    // What is set in the emulator, one entry per address: kept apart from µVision's records,
    // which may be gone when the breakpoint is taken out.
    struct InstalledBreakpoint {
        uint32_t dwAddress = BreakpointSlot::kFreeAddress;
        uint32_t dwNumber = 0;
    };
    std::array<InstalledBreakpoint, kSlotCount> m_installed{};
    // Enabled records of kinds 0, 1 and 2, recounted by every installation and removal.
    std::array<uint32_t, 3> m_nKindCounts{};
    // The go-until target while it is set in the emulator: apart from the user's slots, so that
    // the user's breakpoints at its address neither take nor free it.
    BreakpointSlot m_tempTarget{};
    std::atomic<int32_t> m_nHistCount{0};
    std::array<uint32_t, 256> m_history{};

    std::array<agdi::MenuEntry, 3> m_menu{};
    agdi::ModelessDialogRecord m_modeless{};
    ModelessOpener m_openModeless;
    ModalRunner m_runDialog = [](DialogModel&) { return kDialogCancel; };
    std::function<void(const char*)> m_stdout;
    std::function<void(const std::string&)> m_bringUpProgress;

    // Bring-up: the configuration and boot script are read at the first bring-up only.
    bool m_bFirstBringUp = true;
    uint32_t m_dwRestartWaitSeconds = DiskSettings{}.nRestartWaitSeconds;
};

} // namespace zorn::debugger
